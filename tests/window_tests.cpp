// The demo window on the offscreen platform: start-up, the list, what
// reaches the MIDI outputs, the output menu, and what the window shows of
// the output and of the playback.

#include "Fixtures.h"

#include "app/Unit1.h"

#include "platform/Prompts.h"
#include "ui_WSDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QToolTip>

#include <filesystem>
#include <map>
#include <optional>

using namespace testing_support;

// Readable failure messages for lists of lines.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QStringList Lines(const TForm1& form) { return form.Memo1->toPlainText().split('\n'); }

QStringList Range(int32_t from, int32_t to, int32_t step = 1)
{
    QStringList out;
    for (int32_t v : testing_support::Range(from, to, step))
        out << QString::number(v);
    return out;
}

class WindowTest : public VirtualWorld {};

TEST_F(WindowTest, StartUpFillsThePhraseAndTheList)
{
    TForm1 form;
    EXPECT_EQ(form.windowTitle(), "Range Serialism Demo");
    EXPECT_EQ(Lines(form), Range(40, 90));
    EXPECT_EQ(form.MidiArray1->HighIndex, 50);
    EXPECT_EQ(form.MidiArray1->Durations[50], 650);
    EXPECT_EQ(form.MidiArray1->Velocities[0], 75);
    EXPECT_TRUE(form.MidiArray1->DeviceOpen);
    EXPECT_FALSE(form.MidiArray1->Repeating);
    EXPECT_EQ(form.MidiArray1->RepeatCount, 1);
    EXPECT_TRUE(static_cast<bool>(form.MidiArray1->OnNoteStart));
}

TEST_F(WindowTest, StartUpSendsNothingToDeviceZero)
{
    TForm1 form;
    EXPECT_EQ(device().Opens(), 1);
    EXPECT_TRUE(sent().empty()); // the stored Voice went to the null handle
}

TEST_F(WindowTest, ButtonsStandInOneColumnInTheirOnScreenOrder)
{
    TForm1 form;
    const QPushButton* column[] = {form.Button1, form.Button2, form.Button3, form.Button5,
                                   form.Button6, form.Button4, form.Button7, form.Button8};
    const char* captions[] = {"Randomise", "Reverse", "Invert", "Transpose", "Rotate", "Play", "Stop", "Button8"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(column[i]->text(), captions[i]);
        EXPECT_EQ(column[i]->x(), 32);
        if (i > 0) {
            EXPECT_GT(column[i]->y(), column[i - 1]->y());
        }
    }
    EXPECT_EQ(form.Memo1->geometry(), QRect(0, 0, 25, 529));
}

TEST_F(WindowTest, EachButtonSaysWhatItDoesWhenHovered)
{
    TForm1 form;
    form.show();
    const QPushButton* buttons[] = {form.Button1, form.Button2, form.Button3, form.Button4,
                                    form.Button5, form.Button6, form.Button7, form.Button8};
    QSet<QString> tips;
    for (const QPushButton* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        // A pause over the button's centre, as Qt sends it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "qtooltip_label")
                widget->hide();
        const QPoint centre = button->rect().center();
        QHelpEvent event(QEvent::ToolTip, centre, button->mapToGlobal(centre));
        QApplication::sendEvent(const_cast<QPushButton*>(button), &event);
        ASSERT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), button->toolTip());
        EXPECT_GT(button->toolTip().size(), button->text().size()) << "more than the caption";
        tips.insert(button->toolTip());
    }
    EXPECT_EQ(tips.size(), 8) << "each its own";
    EXPECT_EQ(form.Button8->toolTip(), QString::fromUtf8("Save the phrase to a file\u2026"));
}

TEST_F(WindowTest, TypingIntoTheListIsOverwrittenByTheNextRefresh)
{
    TForm1 form;
    form.Memo1->setPlainText("typed");
    EXPECT_EQ(form.MidiArray1->GetPitch(0), 40);
    form.ShowPitches();
    EXPECT_EQ(Lines(form), Range(40, 90));
}

TEST_F(WindowTest, ClosingTheWindowClosesTheDevice)
{
    {
        TForm1 form;
    }
    EXPECT_EQ(device().Closes(), 1);
}

// The buttons, clicked as a user would, with the list checked after each.
class ButtonTest : public WindowTest {
protected:
    TForm1 form;
    void Click(QPushButton* button, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(button, Qt::LeftButton);
    }
    QStringList Phrase() const
    {
        QStringList out;
        for (int32_t i = 0; i <= 50; ++i)
            out << QString::number(form.MidiArray1->GetPitch(i));
        return out;
    }
};

TEST_F(ButtonTest, TheListFollowsEveryChange)
{
    struct Case {
        const char* name;
        QPushButton* button;
        int times;
        QStringList shown;
    };
    const Case cases[] = {
        {"Reverse once", form.Button2, 1, Range(90, 40, -1)},
        {"Reverse twice", form.Button2, 1, Range(40, 90)},
        {"Rotate once", form.Button6, 1, Range(41, 90) << "40"},
        {"Rotate 51 times in all", form.Button6, 50, Range(40, 90)},
        {"Invert", form.Button3, 1, Range(52, 2, -1)},
        {"Invert again: no octave move", form.Button3, 1, Range(52, 102)},
        {"Transpose", form.Button5, 1, Range(53, 103)},
        {"Transpose to the top", form.Button5, 200, QStringList(51, "127")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Click(c.button, c.times);
        EXPECT_EQ(Lines(form), c.shown);
        EXPECT_EQ(Lines(form), Phrase());
    }
}

TEST_F(ButtonTest, RandomiseKeepsEachArraysValuesAndRefreshesTheList)
{
    Click(form.Button1);
    QStringList sorted = Lines(form);
    std::sort(sorted.begin(), sorted.end());
    QStringList expected = Range(40, 90);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(Lines(form), Phrase());
}

TEST_F(ButtonTest, PlayThenStopEndsAtTheNextNoteBoundary)
{
    Click(form.Button4);
    clock.Advance(std::chrono::milliseconds(150 + 160 + 80)); // inside the third note
    Click(form.Button7);
    clock.Advance(std::chrono::seconds(30));
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 0x27, 0x4B},
                                          {0x80, 0x27, 0x7F},
                                          {0x90, 0x28, 0x4C},
                                          {0x80, 0x28, 0x7F},
                                          {0x90, 0x29, 0x4D},
                                          {0x80, 0x29, 0x7F}}));
    EXPECT_FALSE(form.MidiArray1->Playing);
    EXPECT_EQ(clock.Armed(), 0u);
    EXPECT_EQ(Lines(form), Range(40, 90)); // Play and Stop leave the list alone
}

TEST_F(ButtonTest, PlayingGoesOnWhileTheListChanges)
{
    Click(form.Button4);
    Click(form.Button2); // Reverse during playback: the copy plays on
    clock.Advance(std::chrono::milliseconds(150));
    EXPECT_EQ(sent().back(), (Bytes{0x90, 0x28, 0x4C}));
    EXPECT_EQ(Lines(form), Range(90, 40, -1));
}

TEST_F(ButtonTest, AFailedSaveIsReportedAndTheWindowGoesOn)
{
    platform::ScriptedPrompts prompts;
    prompts.Choose("/nonexistent-folder/song.tnd");
    platform::PromptService::Scope scope(prompts);
    Click(form.Button8);
    EXPECT_EQ(prompts.asked, std::vector<std::string>{"dialog"});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("song.tnd"), std::string::npos) << reported[0];
    EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder"));
    Click(form.Button2);
    EXPECT_EQ(Lines(form), Range(90, 40, -1));
}

// ---- What plays: the sounding note's line, and each line's note.

// The line the window highlights; -1 for none.
int32_t Highlighted(const TForm1& form)
{
    const auto marks = form.Memo1->extraSelections();
    if (marks.isEmpty())
        return -1;
    EXPECT_EQ(marks.size(), 1);
    EXPECT_TRUE(marks[0].format.property(QTextFormat::FullWidthSelection).toBool());
    EXPECT_EQ(marks[0].format.background(), form.Memo1->palette().highlight());
    return marks[0].cursor.blockNumber();
}

TEST_F(ButtonTest, TheSoundingNotesLineIsHighlightedUntilThePhraseEnds)
{
    EXPECT_EQ(Highlighted(form), -1);
    Click(form.Button4);
    for (int32_t line = 0; line <= 50; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Highlighted(form), line);
        clock.Advance(std::chrono::milliseconds(150 + 10 * line)); // that note's duration
    }
    EXPECT_FALSE(form.MidiArray1->Playing);
    EXPECT_EQ(Highlighted(form), -1);
    EXPECT_EQ(device().Messages().size(), 102u); // the highlight follows the notes, not the other way round
}

TEST_F(ButtonTest, StopRemovesTheHighlightWithTheLastNote)
{
    Click(form.Button4);
    clock.Advance(std::chrono::milliseconds(150 + 160 + 80)); // inside the third note
    Click(form.Button7);
    EXPECT_EQ(Highlighted(form), 2) << "the note sounds until the next tick";
    clock.Advance(std::chrono::milliseconds(90));
    EXPECT_EQ(Highlighted(form), -1);
}

TEST_F(ButtonTest, TheHighlightStaysOnItsLineWhenTheListIsRefreshed)
{
    Click(form.Button4);
    clock.Advance(std::chrono::milliseconds(150 + 160));
    Click(form.Button2); // Reverse refills the list during playback
    EXPECT_EQ(Lines(form).front(), "90");
    EXPECT_EQ(Highlighted(form), 2);
}

// Hides the tooltip at once (QToolTip::hideText takes its time).
void HideTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "qtooltip_label")
            widget->hide();
}

// The tooltip a pause over a point of the list brings up; empty for none.
QString TipAt(TForm1& form, QPoint at)
{
    HideTip();
    QWidget* viewport = form.Memo1->viewport();
    QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QPoint LineCentre(const TForm1& form, int32_t line)
{
    QTextCursor cursor(form.Memo1->document()->findBlockByNumber(line));
    return QPoint(form.Memo1->viewport()->width() / 2, form.Memo1->cursorRect(cursor).center().y());
}

TEST_F(ButtonTest, EachLineOfTheListNamesItsNote)
{
    form.show();
    struct Case {
        const char* name;
        QPushButton* before; // clicked first, if any
        int32_t line;
        QString tip;
    };
    const Case cases[] = {
        {"the first note: pitch 40 sounds MIDI note 39", nullptr, 0, "D#2 (39), 150 ms, velocity 75"},
        {"pitch 61 sounds middle C", nullptr, 21, "C4 (60), 360 ms, velocity 96"},
        {"the last note", nullptr, 50, "F6 (89), 650 ms, velocity 125"},
        {"after Reverse: the phrase's pitch with its own duration", form.Button2, 0, "F6 (89), 150 ms, velocity 75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before != nullptr)
            Click(c.before);
        EXPECT_EQ(TipAt(form, LineCentre(form, c.line)), c.tip);
    }
    form.MidiArray1->Pitches[0] = 0;
    EXPECT_EQ(TipAt(form, LineCentre(form, 0)), "rest, 150 ms, velocity 75") << "pitch 0 sounds nothing";
    const QPoint belowTheLastLine = LineCentre(form, 50) + QPoint(0, form.Memo1->cursorRect().height());
    if (belowTheLastLine.y() < form.Memo1->viewport()->height()) {
        EXPECT_EQ(TipAt(form, belowTheLastLine), "") << "the nearest line is not the line under the pointer";
    }
}

// ---- The output menu, on a table of outputs that come and go.

// A port whose problem the test sets, as a device that starts on a thread
// of its own learns it some time after it opened.
class ProblemPort final : public platform::MidiPort {
public:
    ProblemPort(std::unique_ptr<platform::MidiPort> port, std::shared_ptr<std::string> problem,
                std::shared_ptr<bool> ready)
        : port_(std::move(port)), problem_(std::move(problem)), ready_(std::move(ready))
    {
    }
    void Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override
    {
        port_->Send(bytes, length, stamp);
    }
    std::string Problem() override { return *problem_; }
    bool Ready() override { return *ready_; }

private:
    std::unique_ptr<platform::MidiPort> port_;
    std::shared_ptr<std::string> problem_;
    std::shared_ptr<bool> ready_;
};

class FakeOutputs final : public platform::MidiDevices {
public:
    struct Output {
        std::string name;
        bool present = true;
        std::shared_ptr<std::string> problem = std::make_shared<std::string>();
        std::shared_ptr<bool> ready = std::make_shared<bool>(true); // still starting while false
        platform::MidiRecorder recorder;
    };
    std::map<int32_t, Output> outputs;

    std::vector<platform::MidiDeviceInfo> List() override
    {
        std::vector<platform::MidiDeviceInfo> list;
        for (const auto& [number, output] : outputs)
            if (output.present)
                list.push_back({number, output.name});
        return list;
    }
    std::unique_ptr<platform::MidiPort> Open(int32_t number) override
    {
        const auto it = outputs.find(number);
        if (it == outputs.end() || !it->second.present)
            return nullptr;
        return std::make_unique<ProblemPort>(it->second.recorder.OpenPort(), it->second.problem, it->second.ready);
    }
};

class OutputTest : public VirtualWorld {
protected:
    FakeOutputs table;
    std::optional<platform::MidiDeviceService::Scope> scope{std::in_place, table};

    FakeOutputs::Output& Output(int32_t number) { return table.outputs[number]; }

    void SetUp() override
    {
        Output(0).name = "Test synthesizer";
        Output(1).name = "Test port A";
        Output(2).name = "Test port B & C";
    }

    // Opens the output menu as a right click (or the menu key) on `at` does.
    static QMenu* OpenMenu(TForm1& form, QWidget* at, QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse)
    {
        qDeleteAll(form.findChildren<QMenu*>());
        QContextMenuEvent event(reason, QPoint(5, 5), at->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(at, &event);
        return form.findChild<QMenu*>();
    }

    // The output entries as shown: "[x]" for the checked one, "(off)" after a
    // disabled one.
    static QStringList Entries(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator() && action->objectName() != "rowWorkbench")
                out << QString(action->isChecked() ? "[x] " : "[ ] ") + action->iconText() +
                           (action->isEnabled() ? "" : " (off)");
        return out;
    }

    // Clicks the entry that reads `text`.
    static void Choose(QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->iconText() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        ADD_FAILURE() << "no entry " << text.toStdString() << " in " << Entries(menu).join(", ").toStdString();
    }
};

TEST_F(OutputTest, TheMenuListsTheOutputsAndOpensTheOneChosen)
{
    TForm1 form;
    form.show();
    QMenu* menu = OpenMenu(form, form.Button1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), (QStringList{"[x] 0  Test synthesizer", "[ ] 1  Test port A", "[ ] 2  Test port B & C"}));
    Choose(menu, "2  Test port B & C");
    EXPECT_EQ(Output(0).recorder.Closes(), 1);
    EXPECT_EQ(Output(2).recorder.Opens(), 1);

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    ASSERT_EQ(Output(2).recorder.Messages().size(), 1u);
    EXPECT_EQ(Output(2).recorder.Messages()[0].bytes, (Bytes{0x90, 0x27, 0x4B}));
    EXPECT_TRUE(Output(0).recorder.Messages().empty());

    // The menu key opens it on the widget with the focus.
    menu = OpenMenu(form, form.Button4, QContextMenuEvent::Keyboard);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), (QStringList{"[ ] 0  Test synthesizer", "[ ] 1  Test port A", "[x] 2  Test port B & C"}));
}

TEST_F(OutputTest, TheMenuIsReadAfreshAndShowsAChosenPortThatWentAwayAsGone)
{
    TForm1 form;
    Choose(OpenMenu(form, form.Button1), "1  Test port A");

    Output(1).present = false;
    Output(3).name = "Test port D";
    EXPECT_EQ(Entries(OpenMenu(form, form.Button1)),
              (QStringList{"[ ] 0  Test synthesizer", "[x] 1  Test port A (gone) (off)", "[ ] 2  Test port B & C",
                           "[ ] 3  Test port D"}));
    EXPECT_EQ(Output(1).recorder.Closes(), 0) << "the handle stays";

    Output(1).present = true;
    EXPECT_EQ(Entries(OpenMenu(form, form.Button1))[1], "[x] 1  Test port A");
}

// The notice as the user sees it: its text while shown, "" while hidden.
QString Notice(const TForm1& form)
{
    return form.SoundNotice->isVisibleTo(&form) ? form.SoundNotice->text() : QString();
}

TEST_F(OutputTest, AnOutputThatCannotSoundIsSaidBelowTheButtonsWhileItCannot)
{
    TForm1 form;
    form.show();
    EXPECT_EQ(Notice(form), "") << "nothing while all is well, or not yet known";

    const std::string problem = "No sound: the synthesizer found no audio output (install pipewire).";
    *Output(0).problem = problem; // learnt on the device's own thread, a little after it opened
    clock.Advance(std::chrono::milliseconds(50));
    EXPECT_EQ(Notice(form).toStdString(), problem);
    EXPECT_FALSE(QToolTip::isVisible()) << "nothing pops up over the buttons";

    // In the free space below the buttons, inside the window, covering none.
    const QRect notice = form.SoundNotice->geometry();
    EXPECT_TRUE(form.rect().contains(notice));
    EXPECT_FALSE(notice.intersects(form.Memo1->geometry()));
    for (const QPushButton* button : form.findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_GT(notice.top(), button->geometry().bottom());
    }

    *Output(0).problem = "No sound: the audio output stopped.";
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Notice(form).toStdString(), *Output(0).problem) << "a new problem is said when Play is clicked";

    Choose(OpenMenu(form, form.Button1), "1  Test port A");
    EXPECT_EQ(Notice(form), "") << "gone with an output that sounds";
    Choose(OpenMenu(form, form.Button1), "0  Test synthesizer");
    EXPECT_EQ(Notice(form).toStdString(), *Output(0).problem);
    Output(0).problem->clear();
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Notice(form), "") << "gone once the output sounds again";
}

TEST_F(OutputTest, AProblemIsLookedForAFewTimesAfterOpeningAndAtEveryPlay)
{
    TForm1 form;
    clock.Advance(std::chrono::seconds(20));
    EXPECT_EQ(clock.Armed(), 0u) << "no checking goes on while nothing changes";

    *Output(0).problem = "No sound: no soundfont at /nowhere.sf2 (install fluid-soundfont-gm).";
    EXPECT_EQ(Notice(form), "");
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    EXPECT_EQ(Notice(form).toStdString(), *Output(0).problem);
}

TEST_F(OutputTest, APlayBeforeTheOutputIsReadyWaitsForItAndSaysSo)
{
    using std::chrono::milliseconds;
    const QString loading = "Loading the synthesizer's sounds…";
    // What device 0 received in a whole playback: the bytes, and each
    // message's time from the first one's.
    struct Heard {
        std::vector<Bytes> bytes;
        std::vector<platform::Nanos> times;
    };
    const auto heard = [this] {
        Heard h;
        const auto& messages = Output(0).recorder.Messages();
        for (const auto& m : messages) {
            h.bytes.push_back(m.bytes);
            h.times.push_back(m.time - messages.front().time);
        }
        return h;
    };

    // The playback as it goes when the output is ready at once.
    Heard reference;
    {
        TForm1 form;
        Output(0).recorder.ClearMessages();
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        EXPECT_EQ(Notice(form), "");
        clock.Advance(std::chrono::minutes(1));
        reference = heard();
        ASSERT_GT(reference.bytes.size(), 100u);
    }

    struct Case {
        const char* name;
        int readyAfterMs;   // -1: never
        bool stopWhileWaiting;
        int firstNoteAtMs;  // after the click; -1: none
    };
    const Case cases[] = {
        {"ready after 300 ms: the phrase starts then, whole", 300, false, 300},
        {"never ready: it plays once the wait is given up", -1, false, 20000},
        {"Stop while waiting: nothing plays, even once ready", 300, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *Output(0).ready = false;
        TForm1 form;
        form.show();
        Output(0).recorder.ClearMessages();
        const platform::Nanos clicked = clock.Now();
        QTest::mouseClick(form.Button4, Qt::LeftButton);
        EXPECT_EQ(Notice(form), loading);
        QTest::mouseClick(form.Button4, Qt::LeftButton); // a second click waits with the first
        if (c.stopWhileWaiting) {
            QTest::mouseClick(form.Button7, Qt::LeftButton);
            EXPECT_EQ(Notice(form), "");
        }
        const int quietMs = c.readyAfterMs >= 0 ? c.readyAfterMs : c.firstNoteAtMs;
        clock.Advance(milliseconds(quietMs - 1));
        EXPECT_TRUE(Output(0).recorder.Messages().empty());
        if (c.readyAfterMs >= 0)
            *Output(0).ready = true;
        clock.Advance(milliseconds(10));
        EXPECT_EQ(Notice(form), "");
        if (c.firstNoteAtMs < 0) {
            EXPECT_TRUE(Output(0).recorder.Messages().empty());
            continue;
        }
        ASSERT_FALSE(Output(0).recorder.Messages().empty());
        const platform::Nanos first = Output(0).recorder.Messages().front().time - clicked;
        EXPECT_GE(first, milliseconds(c.firstNoteAtMs));
        EXPECT_LE(first, milliseconds(c.firstNoteAtMs + 5)) << "within a poll";
        clock.Advance(std::chrono::minutes(1));
        const Heard h = heard();
        EXPECT_EQ(h.bytes, reference.bytes) << "none lost or reordered";
        EXPECT_EQ(h.times, reference.times) << "each at its time";
    }
    *Output(0).ready = true;
}

TEST_F(OutputTest, AnOutputThatDidNotOpenIsSaid)
{
    table.outputs.erase(0); // the start-up output is not there at all
    TForm1 form;
    EXPECT_EQ(Notice(form), "MIDI output 0 could not be opened, so nothing will sound.");
    EXPECT_EQ(Entries(OpenMenu(form, form.Button1)),
              (QStringList{"[x] 0  (not available) (off)", "[ ] 1  Test port A", "[ ] 2  Test port B & C"}));
}

TEST_F(OutputTest, ARightClickOnTheListOpensTheOutputMenuWithCopy)
{
    TForm1 form;
    form.show();
    QMenu* menu = OpenMenu(form, form.Memo1->viewport());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), (QStringList{"[x] 0  Test synthesizer", "[ ] 1  Test port A", "[ ] 2  Test port B & C",
                                          "[ ] Copy (off)", "[ ] Select All"}))
        << "Copy waits for a selection";

    // Select All, then Copy from a menu opened afresh: the list's text on the clipboard.
    Choose(menu, "Select All");
    QApplication::clipboard()->clear();
    Choose(OpenMenu(form, form.Memo1->viewport()), "Copy");
    EXPECT_EQ(QApplication::clipboard()->text().split('\n'), Range(40, 90));

    Choose(OpenMenu(form, form.Memo1->viewport()), "1  Test port A");
    EXPECT_EQ(Output(1).recorder.Opens(), 1) << "an output chosen on the list opens as from anywhere else";
    EXPECT_EQ(Entries(OpenMenu(form, form.Memo1, QContextMenuEvent::Keyboard))[1], "[x] 1  Test port A")
        << "the menu key on the list";
}

// The weighting dialog's stored description: carried, valid, never shown by
// the program.
TEST(WeightingDialogTest, HoldsAFieldPerNoteByOctaveAndClosesWithItsButtons)
{
    for (auto [button, result] : {std::pair{"SaveButton", QDialog::Accepted}, {"CancelButton", QDialog::Rejected}}) {
        QDialog dialog;
        Ui::TWSDialog ui;
        ui.setupUi(&dialog);
        EXPECT_EQ(dialog.windowTitle(), "Morvane Weighting System");
        const auto fields = dialog.findChildren<QSpinBox*>();
        EXPECT_EQ(fields.size(), 128);
        const auto* c4 = dialog.findChild<QSpinBox*>("Weight48");
        const auto* d4 = dialog.findChild<QSpinBox*>("Weight50");
        const auto* c5 = dialog.findChild<QSpinBox*>("Weight60");
        EXPECT_EQ(c4->x(), d4->x()); // one column per octave
        EXPECT_GT(c5->x(), c4->x());
        EXPECT_TRUE(dialog.findChild<QLabel*>("PitchRuler0")->isHidden());
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), result) << button;
    }
}

} // namespace
