// The demo window on the offscreen platform: start-up, the list, and what
// reaches MIDI device 0.

#include "Fixtures.h"

#include "app/Unit1.h"

#include "platform/Prompts.h"
#include "ui_WSDialog.h"

#include <QPlainTextEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <filesystem>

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
