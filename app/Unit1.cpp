#include "app/Unit1.h"

#include "platform/ErrorReport.h"
#include "platform/Random.h"
#include "ui_Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cctype>

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(new Ui::TForm1)
{
    LoadComponents();
    FormCreate();
}

TForm1::~TForm1() { delete ui_; }

void TForm1::LoadComponents()
{
    ui_->setupUi(this);
    // Outer position as stored; the description holds the client size.
    move(192, 107);
    Button1 = ui_->Button1;
    Memo1 = ui_->Memo1;
    Button2 = ui_->Button2;
    Button3 = ui_->Button3;
    Button4 = ui_->Button4;
    Button5 = ui_->Button5;
    Button6 = ui_->Button6;
    Button7 = ui_->Button7;
    Button8 = ui_->Button8;
    // Three digits must fit in the list's 25 pixels.
    Memo1->document()->setDocumentMargin(1);

    // MidiArray1 comes last, with its stored settings applied in their
    // stored order. Writing Voice sends a program change, which goes to the
    // null handle: no device is open yet.
    MidiArray1 = new TMidiArray(&components_);
    MidiArray1->Name = "MidiArray1";
    MidiArray1->OnNoteStart = [this](TObject* Sender, int32_t Pitch, int32_t CounterValue, bool& CarryOnPlaying) {
        MidiArray1NoteStart(Sender, Pitch, CounterValue, CarryOnPlaying);
    };
    MidiArray1->Repeating = false;
    MidiArray1->RepeatCount = 1;
    MidiArray1->SetChannel(0);
    MidiArray1->SetVoice(0);

    const std::pair<QPushButton*, void (TForm1::*)()> clicks[] = {
        {Button1, &TForm1::Button1Click}, {Button2, &TForm1::Button2Click}, {Button3, &TForm1::Button3Click},
        {Button4, &TForm1::Button4Click}, {Button5, &TForm1::Button5Click}, {Button6, &TForm1::Button6Click},
        {Button7, &TForm1::Button7Click}, {Button8, &TForm1::Button8Click},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, handler);

    // Files dropped anywhere on the window, the list included, reach the window.
    setAcceptDrops(true);
    Memo1->setAcceptDrops(false);
}

void TForm1::FormCreate()
{
    platform::RandomService::Current().SeedFromClock();
    MidiArray1->OpenDevice(0);
    for (int32_t p = 40; p <= 90; ++p)
        MidiArray1->AddNote(p, 10 * p - 250, p + 35);
    ShowPitches();
}

void TForm1::ShowPitches()
{
    QStringList lines;
    for (int32_t i = 0; i <= 50; ++i)
        lines << QString::number(MidiArray1->GetPitch(i));
    Memo1->setPlainText(lines.join('\n'));
}

void TForm1::MidiArray1NoteStart(TObject*, int32_t, int32_t, bool&) {}

void TForm1::Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        platform::ReportCurrentException();
    }
}

void TForm1::Button1Click()
{
    Guarded([this] {
        MidiArray1->Shuffle(true, true, 1.0f, true, true);
        ShowPitches();
    });
}

void TForm1::Button2Click()
{
    Guarded([this] {
        MidiArray1->Reverse(true, false, false);
        ShowPitches();
    });
}

void TForm1::Button3Click()
{
    Guarded([this] {
        MidiArray1->Invert(0, 127);
        ShowPitches();
    });
}

void TForm1::Button4Click()
{
    Guarded([this] { MidiArray1->Play(0, 100, 40, 127); });
}

void TForm1::Button5Click()
{
    Guarded([this] {
        MidiArray1->Transpose(1);
        ShowPitches();
    });
}

void TForm1::Button6Click()
{
    Guarded([this] {
        MidiArray1->RotateLeft(1);
        ShowPitches();
    });
}

void TForm1::Button7Click()
{
    Guarded([this] { MidiArray1->Stop(); });
}

void TForm1::Button8Click()
{
    using Format = TMidiArray::TPhraseFileFormat;
    Guarded([this] { MidiArray1->SaveToFileAs("prompt", {Format::Dump, Format::MidiFile}); });
}

namespace {

// The local files of a drop, as the system's bytes.
std::vector<std::string> DroppedFiles(const QMimeData* data)
{
    std::vector<std::string> out;
    if (data == nullptr)
        return out;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            out.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return out;
}

bool EndsWith(const std::string& name, const char* extension)
{
    const std::string ext = extension;
    if (name.size() < ext.size())
        return false;
    return std::equal(ext.begin(), ext.end(), name.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool IsPhraseFile(const std::string& name) { return EndsWith(name, ".tnd") || EndsWith(name, ".mid"); }

} // namespace

bool TForm1::LoadPhraseFile(const std::string& fileName)
{
    if (!IsPhraseFile(fileName))
        return false;
    Guarded([&] {
        if (EndsWith(fileName, ".mid"))
            MidiArray1->LoadFromMidiFile(fileName);
        else
            MidiArray1->LoadFromFile(fileName);
        ShowPitches();
    });
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const auto files = DroppedFiles(event->mimeData());
    if (std::any_of(files.begin(), files.end(), IsPhraseFile))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    // The first phrase file of the drop; the phrase holds one.
    for (const std::string& file : DroppedFiles(event->mimeData())) {
        if (LoadPhraseFile(file)) {
            event->acceptProposedAction();
            return;
        }
    }
}
