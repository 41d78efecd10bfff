#include "app/Unit1.h"

#include "app/RowMatrixDialog.h"

#include "formats/Files.h"
#include "formats/Formats.h"
#include "platform/ErrorReport.h"
#include "platform/Quoting.h"
#include "platform/Random.h"
#include "theory/Pitch.h"
#include "theory/PitchNames.h"
#include "ui_Unit1.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace {

// A device that starts on a thread of its own may know its problem only a
// little after it opened: ask again after 50, 200, 800, 3200 and 12800 ms,
// about 17 s in all, and at every click on Play.
constexpr uint32_t kFirstRecheckMs = 50;
constexpr uint32_t kLastRecheckMs = 12800;

// A Play that comes while the output starts asks again this often; the first
// note then starts within a poll of the output being ready. The limit is far
// beyond a start from a cold disk, and only guards against an output that
// never says it is ready.
constexpr uint32_t kPlayPollMs = 5;
constexpr uint32_t kPlayWaitLimitMs = 20000;

// "number  name", with the number as the entry's key where it is one digit.
QString OutputEntry(int32_t number, const std::string& name)
{
    QString text = QString::fromStdString(name).replace('&', "&&");
    return QString(number >= 0 && number <= 9 ? "&%1  %2" : "%1  %2").arg(number).arg(text);
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(new Ui::TForm1)
{
    LoadComponents();
    FormCreate();
    AttachViews();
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

void TForm1::AttachViews()
{
    // Bound after FormCreate, beside the stored settings rather than among
    // them: start-up runs exactly as before.
    MidiArray1->OnNoteStop = [this](TObject* Sender) { MidiArray1NoteStop(Sender); };
    MidiArray1->OnPhraseStop = [this](TObject* Sender) { MidiArray1PhraseStop(Sender); };
    // A refresh replaces the list's text, and with it the highlight.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { ShowPlaying(playingLine_); });
    Memo1->viewport()->installEventFilter(this);

    // A right click on the list chooses the output too; the list's own
    // Copy goes into the same menu.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ListMenu()->popup(Memo1->viewport()->mapToGlobal(at)); });

    // In the free space below the buttons, where it covers nothing.
    SoundNotice = new QLabel(this);
    SoundNotice->setObjectName("SoundNotice");
    SoundNotice->setGeometry(32, 288, 181, 120);
    SoundNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SoundNotice->setWordWrap(true);
    SoundNotice->setTextFormat(Qt::PlainText);
    SoundNotice->hide();

    connect(Button4, &QPushButton::clicked, this, &TForm1::CheckOutput);
    outputCheck_ = new platform::TTimer(&components_);
    outputCheck_->SetEnabled(false);
    outputCheck_->SetOnTimer([this](TObject*) {
        CheckOutput();
        if (problem_.isEmpty() && outputCheck_->Interval() < kLastRecheckMs)
            outputCheck_->SetInterval(outputCheck_->Interval() * 4);
        else
            outputCheck_->SetEnabled(false);
    });
    playWait_ = new platform::TTimer(&components_);
    playWait_->SetEnabled(false);
    playWait_->SetInterval(kPlayPollMs);
    playWait_->SetOnTimer([this](TObject*) { PlayWhenReady(); });
    WatchOutput();
}

// ---- The MIDI output.

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    OutputMenu()->popup(event->globalPos());
    event->accept();
}

QMenu* TForm1::OutputMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSection(tr("MIDI output"));
    auto* group = new QActionGroup(menu);

    std::vector<platform::MidiDeviceInfo> outputs = platform::ListMidiOutputs();
    const auto current = std::find_if(outputs.begin(), outputs.end(),
                                      [this](const platform::MidiDeviceInfo& d) { return d.number == outputNumber_; });
    const bool gone = current == outputs.end();
    if (gone) {
        outputs.push_back({outputNumber_, outputName_});
        std::sort(outputs.begin(), outputs.end(),
                  [](const platform::MidiDeviceInfo& a, const platform::MidiDeviceInfo& b) { return a.number < b.number; });
    } else {
        outputName_ = current->name;
    }

    for (const platform::MidiDeviceInfo& output : outputs) {
        const bool chosen = output.number == outputNumber_;
        QString text;
        if (!(chosen && gone))
            text = OutputEntry(output.number, output.name);
        else if (output.name.empty()) // never listed since it was opened
            text = OutputEntry(output.number, tr("(not available)").toStdString());
        else
            text = OutputEntry(output.number, output.name) + tr(" (gone)");
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(chosen);
        action->setEnabled(!(chosen && gone));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, output] { ChooseOutput(output.number, output.name); });
    }
    AddRowMatrixEntry(menu, MidiArray1, this);
    return menu;
}

QMenu* TForm1::ListMenu()
{
    QMenu* menu = OutputMenu();
    menu->addSeparator();
    QAction* copy = menu->addAction(tr("&Copy"), Memo1, &QPlainTextEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(Memo1->textCursor().hasSelection());
    menu->addAction(tr("Select &All"), Memo1, &QPlainTextEdit::selectAll)->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void TForm1::ChooseOutput(int32_t number, const std::string& name)
{
    MidiArray1->OpenDevice(number);
    outputNumber_ = number;
    outputName_ = name;
    WatchOutput();
}

void TForm1::WatchOutput()
{
    CheckOutput();
    outputCheck_->SetEnabled(false);
    outputCheck_->SetInterval(kFirstRecheckMs);
    outputCheck_->SetEnabled(problem_.isEmpty());
}

void TForm1::CheckOutput()
{
    problem_ = MidiArray1->DeviceHandle == platform::kNullMidiOut
                   ? tr("MIDI output %1 could not be opened, so nothing will sound.").arg(outputNumber_)
                   : QString::fromStdString(platform::MidiOutProblem(MidiArray1->DeviceHandle));
    if (const uint64_t lost = platform::MidiOutLost(MidiArray1->DeviceHandle); problem_.isEmpty() && lost > 0)
        problem_ = tr("MIDI output %1 lost %2 messages, whole notes, while it was not taking them.")
                       .arg(outputNumber_)
                       .arg(lost);
    ShowNotice();
}

void TForm1::ShowNotice()
{
    const QString text =
        !problem_.isEmpty() ? problem_ : playWait_->Enabled() ? tr("Loading the synthesizer's sounds…") : QString();
    SoundNotice->setText(text);
    SoundNotice->setVisible(!text.isEmpty());
}

void TForm1::PlayWhenReady()
{
    const platform::Nanos now = platform::ClockService::Current().Now();
    const bool waiting = playWait_->Enabled();
    const bool overdue = waiting && now - waitSince_ >= std::chrono::milliseconds(kPlayWaitLimitMs);
    if (!platform::MidiOutReady(MidiArray1->DeviceHandle) && !overdue) {
        if (!waiting) {
            waitSince_ = now;
            playWait_->SetEnabled(true);
            ShowNotice();
        }
        return;
    }
    playWait_->SetEnabled(false);
    if (waiting)
        ShowNotice();
    Guarded([this] { MidiArray1->Play(0, 100, 40, 127); });
}

// ---- What plays.

void TForm1::MidiArray1NoteStart(TObject*, int32_t, int32_t CounterValue, bool&) { ShowPlaying(CounterValue); }

void TForm1::MidiArray1NoteStop(TObject*)
{
    // After Stop the playback ends at this tick, without OnPhraseStop.
    if (!MidiArray1->Playing)
        ShowPlaying(-1);
}

void TForm1::MidiArray1PhraseStop(TObject*) { ShowPlaying(-1); }

void TForm1::ShowPlaying(int32_t line)
{
    playingLine_ = line;
    QList<QTextEdit::ExtraSelection> marks;
    const QTextBlock block = Memo1->document()->findBlockByNumber(line);
    if (line >= 0 && block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(block);
        mark.format.setBackground(Memo1->palette().highlight());
        mark.format.setForeground(Memo1->palette().highlightedText());
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << mark;
    }
    Memo1->setExtraSelections(marks);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != Memo1->viewport() || event->type() != QEvent::ToolTip)
        return QWidget::eventFilter(watched, event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QTextCursor cursor = Memo1->cursorForPosition(help->pos());
    // The nearest line is taken; only a point on it counts.
    const QRect at = Memo1->cursorRect(cursor);
    const QRect line(0, at.top(), Memo1->viewport()->width(), at.height());
    const QString tip = line.contains(help->pos()) ? NoteTip(cursor.blockNumber()) : QString();
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, Memo1->viewport(), line);
    return true;
}

QString TForm1::NoteTip(int32_t index) const
{
    const TMidiArray& m = *MidiArray1;
    // Within the arrays' real length, whatever HighIndex says.
    if (index < 0 || index >= m.Slots())
        return {};
    // Named as it sounds (pitch p is MIDI note p - 1), as every music
    // program names it.
    const int32_t pitch = m.Pitches[index];
    const QString note = pitch <= 0 ? tr("rest")
                         : pitch <= 128 ? QString::fromStdString(theory::NoteName(theory::NoteOfPitch(pitch))) + " (" +
                                              QString::number(theory::NoteOfPitch(pitch)) + ")"
                                        : tr("pitch %1, above the MIDI notes").arg(pitch);
    return tr("%1, %2 ms, velocity %3")
        .arg(note)
        .arg(m.Durations[index])
        .arg(m.Velocities[index]);
}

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
    PlayWhenReady();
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
    if (playWait_->Enabled()) {
        playWait_->SetEnabled(false);
        ShowNotice();
    }
    Guarded([this] { MidiArray1->Stop(); });
}

void TForm1::Button8Click()
{
    using Format = TMidiArray::TPhraseFileFormat;
    Guarded([this] { MidiArray1->SaveToFileAs("prompt", {Format::Dump, Format::MidiFile, Format::MusicXml}); });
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

// A file of a format that holds a phrase, or a score whose first voice
// the phrase takes, by its name.
const formats::Format* PhraseFormatOf(const std::string& name)
{
    const formats::Format* format = formats::FormatOfName(name);
    return format != nullptr && (format->readPhrase != nullptr || format->readScore != nullptr) ? format : nullptr;
}

// Every extension the window opens, as a sentence names them.
std::string OpenedExtensions()
{
    std::vector<const formats::Format*> opened;
    for (const formats::Format& f : formats::AllFormats())
        if (f.readPhrase || f.readScore)
            opened.push_back(&f);
    return formats::ExtensionsText(opened);
}

bool IsPhraseFile(const std::string& name) { return PhraseFormatOf(name) != nullptr; }

} // namespace

bool TForm1::LoadPhraseFile(const std::string& fileName)
{
    const formats::Format* format = PhraseFormatOf(fileName);
    if (format == nullptr)
        return false;
    Guarded([&] {
        formats::FileSource in(fileName);
        // A score comes in as its first part's first voice.
        const std::string left =
            format->readPhrase ? MidiArray1->LoadFromSource(in, format->id, TMidiImportOptions{}).Summary()
                               : MidiArray1->LoadScoreFromSource(in, format->id, 1, 1).Summary();
        ShowPitches();
        // What an import left out is said, as rsd says it.
        if (!left.empty())
            platform::ReportError(platform::QuotedName(fileName) + ": " + left);
    });
    return true;
}

void TForm1::OpenFile(const std::string& fileName)
{
    if (!LoadPhraseFile(fileName))
        platform::ReportError("Cannot load " + platform::QuotedName(fileName) + ": not a phrase file or a score (" +
                              OpenedExtensions() + ")");
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    const auto files = DroppedFiles(event->mimeData());
    if (std::any_of(files.begin(), files.end(), IsPhraseFile))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    // The first phrase file or score of the drop; the phrase holds one.
    for (const std::string& file : DroppedFiles(event->mimeData())) {
        if (LoadPhraseFile(file)) {
            event->acceptProposedAction();
            return;
        }
    }
}
