// MIDI output and single notes: the message bytes, the events around them,
// the program change, and timed notes.

#include "Fixtures.h"
#include "RealLoop.h"

#include <QCoreApplication>
#include <QTimer>

using namespace testing_support;

namespace {

class NotesTest : public VirtualWorld {
protected:
    TMidiArray m{nullptr};
    std::vector<std::string> trace; // events and messages, in order

    void SetUp() override
    {
        m.OpenDevice(0);
        m.OnNoteStart = [this](TObject* sender, int32_t pitch, int32_t counter, bool& carryOn) {
            EXPECT_EQ(sender, &m);
            trace.push_back("start " + std::to_string(pitch) + " " + std::to_string(counter) +
                            (carryOn ? " true" : " false"));
            carryOn = false; // ignored outside playback
        };
        m.OnNoteStop = [this](TObject* sender) {
            EXPECT_EQ(sender, &m);
            trace.push_back("stop");
        };
    }
};

TEST_F(NotesTest, MessageBytesArePlainWrappingSums)
{
    struct Case {
        const char* name;
        int32_t channel;
        std::function<void(TMidiArray&)> call;
        Bytes expected;
    };
    const Case cases[] = {
        {"note-on, middle C", 0, [](TMidiArray& a) { a.NoteOn(61, 100); }, {0x90, 0x3C, 0x64}},
        {"note-off, middle C", 0, [](TMidiArray& a) { a.NoteOff(61); }, {0x80, 0x3C, 0x7F}},
        {"note-on on channel 3", 3, [](TMidiArray& a) { a.NoteOn(60, 90); }, {0x93, 0x3B, 0x5A}},
        {"note-off on channel 3", 3, [](TMidiArray& a) { a.NoteOff(60); }, {0x83, 0x3B, 0x7F}},
        {"pitch 0 borrows from the velocity", 0, [](TMidiArray& a) { a.NoteOn(0, 100); }, {0x90, 0xFF, 0x63}},
        {"note-off of pitch 0 borrows from 127", 0, [](TMidiArray& a) { a.NoteOff(0); }, {0x80, 0xFF, 0x7E}},
        {"pitch 129 sets bit 7", 0, [](TMidiArray& a) { a.NoteOn(129, 100); }, {0x90, 0x80, 0x64}},
        {"pitch 257 carries into the velocity", 0, [](TMidiArray& a) { a.NoteOn(257, 100); }, {0x90, 0x00, 0x65}},
        {"velocity 200 sets bit 7 of the velocity", 0, [](TMidiArray& a) { a.NoteOn(61, 200); }, {0x90, 0x3C, 0xC8}},
        {"velocity 256 reaches bits that are not sent", 0, [](TMidiArray& a) { a.NoteOn(61, 256); }, {0x90, 0x3C, 0x00}},
        {"velocity -1", 0, [](TMidiArray& a) { a.NoteOn(61, -1); }, {0x90, 0x3C, 0xFF}},
        {"Voice 200 is held to 127", 0, [](TMidiArray& a) { a.SetVoice(200); }, {0xC0, 0x7F}},
        {"Voice -5 is held to 0", 0, [](TMidiArray& a) { a.SetVoice(-5); }, {0xC0, 0x00}},
        {"Voice 127 on channel 9", 9, [](TMidiArray& a) { a.SetVoice(127); }, {0xC9, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device().ClearMessages();
        m.SetChannel(c.channel);
        c.call(m);
        EXPECT_EQ(sent(), std::vector<Bytes>{c.expected});
    }
}

TEST_F(NotesTest, EventsComeBeforeTheirMessagesWithThePitchUnchanged)
{
    m.OnNoteStop = [this](TObject*) {
        trace.push_back("stop");
        EXPECT_TRUE(sent().empty() || sent().back()[0] != 0x80);
    };
    m.NoteOn(61, 100); // the handler clears CarryOnPlaying; the note-on goes out anyway
    EXPECT_EQ(sent().size(), 1u);
    m.NoteOff(61);
    EXPECT_EQ(trace, (std::vector<std::string>{"start 61 0 true", "stop"}));
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x7F}}));
}

TEST_F(NotesTest, AHandlerErrorStopsTheMessageAndNoTimerIsMade)
{
    m.OnNoteStart = [](TObject*, int32_t, int32_t, bool&) { throw std::runtime_error("refused"); };
    EXPECT_THROW(m.PlayNote(61, 500, 100), std::runtime_error);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_F(NotesTest, VoiceIsSentOnEveryWriteAndNotRepeatedOnOpen)
{
    TMidiArray fresh(nullptr);
    fresh.SetVoice(5); // no device yet: the null handle takes it
    fresh.OpenDevice(1);
    EXPECT_TRUE(devices.Device(1).Messages().empty());
    fresh.SetVoice(5);
    fresh.SetVoice(5);
    EXPECT_EQ(devices.Device(1).Messages().size(), 2u);
    EXPECT_EQ(fresh.Voice(), 5);
}

TEST_F(NotesTest, ASecondOpenClosesTheFirstDevice)
{
    m.OpenDevice(1);
    EXPECT_EQ(device().Closes(), 1);
    EXPECT_EQ(devices.Device(1).Opens(), 1);
    EXPECT_TRUE(m.DeviceOpen);
    m.OpenDevice(42); // no such device: still "open", messages go nowhere
    EXPECT_TRUE(m.DeviceOpen);
    m.NoteOn(61, 100);
    EXPECT_TRUE(devices.Device(1).Messages().empty());
}

TEST_F(NotesTest, PlayNoteReleasesTheNoteAfterItsDurationOnTheChannelOfThatMoment)
{
    m.PlayNote(61, 500, 100);
    EXPECT_EQ(trace, (std::vector<std::string>{"start 61 0 true"}));
    clock.Advance(499ms);
    EXPECT_EQ(sent().size(), 1u);
    m.SetChannel(2);
    clock.Advance(1ms);
    EXPECT_EQ(trace.back(), "stop");
    ASSERT_EQ(device().Messages().size(), 2u);
    EXPECT_EQ(device().Messages()[1].bytes, (Bytes{0x82, 0x3C, 0x7F}));
    EXPECT_EQ(device().Messages()[1].time, 500ms);
    EXPECT_EQ(clock.Armed(), 0u); // the timer is gone
}

TEST_F(NotesTest, ManyTimedNotesRunSideBySide)
{
    m.PlayNote(61, 300, 100);
    m.PlayNote(61, 100, 100);
    m.PlayNote(65, 200, 100);
    clock.Advance(1000ms);
    std::vector<std::pair<std::chrono::milliseconds, uint8_t>> offs;
    for (const auto& msg : device().Messages())
        if (msg.bytes[0] == 0x80)
            offs.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(msg.time), msg.bytes[1]);
    EXPECT_EQ(offs, (std::vector<std::pair<std::chrono::milliseconds, uint8_t>>{{100ms, 60}, {200ms, 64}, {300ms, 60}}));
}

TEST_F(NotesTest, DurationZeroNeverEndsAndANegativeDurationIsAVeryLongOne)
{
    m.PlayNote(61, 0, 100);
    m.PlayNote(62, -1, 100);
    ASSERT_EQ(clock.Armed(), 1u);
    EXPECT_EQ(clock.NextDeadline(), std::chrono::milliseconds(4294967295LL));
    clock.Advance(24h);
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(NotesTest, AnErrorInTheNoteOffHandlerStillFreesTheTimer)
{
    m.OnNoteStop = [](TObject*) { throw std::runtime_error("stop failed"); };
    m.PlayNote(61, 100, 100);
    clock.Advance(200ms);
    EXPECT_EQ(reported, std::vector<std::string>{"stop failed"});
    EXPECT_EQ(clock.Armed(), 0u);
    EXPECT_EQ(sent().size(), 1u); // the note-off never went
}

TEST_F(NotesTest, DestroyingTheComponentEndsItsPendingNotes)
{
    auto* owner = new TMidiArray(nullptr);
    owner->OpenDevice(1);
    bool called = false;
    owner->OnNoteStop = [&](TObject*) { called = true; };
    owner->PlayNote(61, 500, 100);
    owner->PlayNote(62, 0, 100); // never meant to end
    delete owner;
    EXPECT_EQ(clock.Armed(), 0u);
    clock.Advance(1000ms);
    EXPECT_FALSE(called); // no call into the destroyed component
    const auto& got = devices.Device(1).Messages();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].bytes, (Bytes{0x80, 0x3C, 0x7F}));
    EXPECT_EQ(devices.Device(1).Closes(), 1);
}

TEST_F(NotesTest, AHandlerMayDestroyTheComponentWhenATimedNoteEnds)
{
    auto* doomed = new TMidiArray(nullptr);
    doomed->OpenDevice(1);
    doomed->OnNoteStop = [&](TObject*) { delete doomed; };
    doomed->PlayNote(61, 100, 100);
    doomed->PlayNote(62, 300, 100);
    clock.Advance(1000ms);
    // The first expiry destroyed it; the second note ended with it.
    EXPECT_EQ(clock.Armed(), 0u);
    EXPECT_EQ(devices.Device(1).Closes(), 1);

    auto* early = new TMidiArray(nullptr);
    early->OnNoteStart = [&](TObject*, int32_t, int32_t, bool&) { delete early; };
    early->PlayNote(61, 100, 100); // no timer for a component that is gone
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST(NotesOnEventLoop, ATimedNoteEndsOnTheRealEventLoop)
{
    RealLoop loop;
    TMidiArray m(nullptr);
    m.OpenDevice(0);
    m.OnNoteStop = [](TObject*) { RealLoop::QuitSoon(); };
    m.PlayNote(61, 40, 100);
    ASSERT_TRUE(loop.Run());
    const auto& got = loop.devices.Device(0).Messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, (Bytes{0x80, 0x3C, 0x7F}));
    EXPECT_GE(got[1].time - got[0].time, std::chrono::milliseconds(40));
}

} // namespace
