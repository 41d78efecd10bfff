// The demo window on the offscreen platform: start-up, the list, and what
// reaches MIDI device 0.

#include "Fixtures.h"

#include "app/Unit1.h"

#include <QPlainTextEdit>
#include <QPushButton>

using namespace testing_support;

namespace {

QStringList Lines(const TForm1& form) { return form.Memo1->toPlainText().split('\n'); }

QStringList Range(int from, int to, int step = 1)
{
    QStringList out;
    for (int v = from; step > 0 ? v <= to : v >= to; v += step)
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

} // namespace
