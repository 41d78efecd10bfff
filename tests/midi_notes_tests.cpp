// MIDI output and single notes: the message bytes, the events around them,
// the program change, and timed notes.

#include "ClockModes.h"
#include "Fixtures.h"
#include "RealLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <tuple>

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

TEST_F(NotesTest, OpenDeviceEndsWhatSoundsOnTheDeviceItLeaves)
{
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> before; // on device 0, at 0 ms; OpenDevice(1) follows at 150 ms
        std::vector<Bytes> atOpen;               // what device 0 receives from OpenDevice
    };
    const Case cases[] = {
        {"a playback's sounding note",
         [](TMidiArray& a) {
             a.AddNote(60, 100, 90);
             a.AddNote(61, 100, 90);
             a.Play(0, 100, 0, 127);
         },
         {{0x80, 0x3C, 0x7F}}},
        {"a pending timed note", [](TMidiArray& a) { a.PlayNote(61, 500, 100); }, {{0x80, 0x3C, 0x7F}}},
        {"a timed note of length 0, which nothing else would end", [](TMidiArray& a) { a.PlayNote(62, 0, 100); },
         {{0x80, 0x3D, 0x7F}}},
        {"a note sent with NoteOn, on the channel it was sent on",
         [](TMidiArray& a) {
             a.SetChannel(3);
             a.NoteOn(61, 100);
             a.SetChannel(5);
         },
         {{0x83, 0x3C, 0x7F}}},
        {"the same note twice: one note-off each",
         [](TMidiArray& a) {
             a.NoteOn(61, 100);
             a.NoteOn(61, 90);
         },
         {{0x80, 0x3C, 0x7F}, {0x80, 0x3C, 0x7F}}},
        {"nothing sounds: nothing is sent",
         [](TMidiArray& a) {
             a.PlayNote(61, 100, 100); // ended at 100 ms
             a.NoteOn(62, 100);
             a.NoteOff(62);
             a.NoteOn(63, 0); // velocity 0 is no note
             a.NoteOnByName("rest", 3, "ff");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray a(nullptr);
        a.OpenDevice(0);
        c.before(a);
        clock.AdvanceTo(clock.Now() + 150ms);
        const std::size_t before = device().Messages().size();
        const int closes = device().Closes();
        a.OpenDevice(1);
        EXPECT_EQ(device().Closes(), closes + 1);
        const std::vector<Bytes> all = sent();
        EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.atOpen);
        EXPECT_TRUE(devices.Device(1).Messages().empty());
        a.Stop();
        clock.RunUntilIdle();
        device().ClearMessages();
        devices.Device(1).ClearMessages();
    }
}

// Timed notes, on both virtual clocks. Times are the messages' stamps, the
// moment each was due, which a late tick keeps.
class TimedNotesTest : public NotesTest, public ::testing::WithParamInterface<ClockMode> {
protected:
    void SetUp() override
    {
        NotesTest::SetUp();
        UseClockMode(clock, GetParam());
    }

    // Note-offs as (stamp, note byte); each checked not to arrive early.
    std::vector<std::pair<std::chrono::milliseconds, uint8_t>> NoteOffs()
    {
        std::vector<std::pair<std::chrono::milliseconds, uint8_t>> offs;
        for (const auto& msg : device().Messages()) {
            EXPECT_GE(msg.time, msg.stamp);
            if (msg.bytes[0] >= 0x80 && msg.bytes[0] <= 0x8F)
                offs.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(msg.stamp), msg.bytes[1]);
        }
        return offs;
    }
    using Offs = std::vector<std::pair<std::chrono::milliseconds, uint8_t>>;
};

TEST_P(TimedNotesTest, PlayNoteReleasesTheNoteAfterItsDurationOnTheChannelOfThatMoment)
{
    m.PlayNote(61, 500, 100);
    EXPECT_EQ(trace, (std::vector<std::string>{"start 61 0 true"}));
    clock.AdvanceTo(499ms);
    EXPECT_EQ(sent().size(), 1u);
    m.SetChannel(2);
    clock.AdvanceTo(500ms);
    EXPECT_EQ(trace.back(), "stop");
    ASSERT_EQ(device().Messages().size(), 2u);
    EXPECT_EQ(device().Messages()[1].bytes, (Bytes{0x82, 0x3C, 0x7F}));
    EXPECT_EQ(NoteOffs(), (Offs{{500ms, 0x3C}}));
    EXPECT_EQ(clock.Armed(), 0u); // the timer is gone
}

TEST_P(TimedNotesTest, ManyTimedNotesRunSideBySide)
{
    m.PlayNote(61, 300, 100);
    m.PlayNote(61, 100, 100);
    m.PlayNote(65, 200, 100);
    clock.AdvanceTo(1000ms);
    EXPECT_EQ(NoteOffs(), (Offs{{100ms, 60}, {200ms, 64}, {300ms, 60}}));
}

TEST_P(TimedNotesTest, DurationZeroNeverEndsAndANegativeDurationEndsAfter2To32Milliseconds)
{
    m.PlayNote(61, 0, 100);
    m.PlayNote(62, -1, 100);
    ASSERT_EQ(clock.Armed(), 1u);
    const std::chrono::milliseconds unsignedMinusOne(4294967295LL); // about 49.7 days
    clock.AdvanceTo(unsignedMinusOne - 1ms);
    EXPECT_EQ(sent().size(), 2u);
    clock.AdvanceTo(unsignedMinusOne);
    EXPECT_EQ(NoteOffs(), (Offs{{unsignedMinusOne, 0x3D}}));
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_P(TimedNotesTest, ATimedNoteEndsExactlyOnceWhateverItsHandlerDoes)
{
    struct Case {
        const char* name;
        std::function<void(platform::VirtualClock&)> onStop; // at the first OnNoteStop
        Offs offs;
        std::vector<std::string> reported;
    };
    const Case cases[] = {
        {"runs the event loop for a hundred note lengths (a modal dialog)",
         [](platform::VirtualClock& loop) { loop.AdvanceTo(loop.Now() + 1000ms); }, {{10ms, 0x3C}}, {}},
        {"runs the event loop, then throws",
         [](platform::VirtualClock& loop) {
             loop.AdvanceTo(loop.Now() + 1000ms);
             throw std::runtime_error("after the dialog");
         },
         {}, {"after the dialog"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device().ClearMessages();
        reported.clear();
        const auto origin = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now());
        int stops = 0;
        m.OnNoteStop = [&](TObject*) {
            if (++stops == 1)
                c.onStop(clock);
        };
        m.PlayNote(61, 10, 100);
        clock.RunUntilIdle();
        Offs offs = NoteOffs();
        for (auto& off : offs)
            off.first -= origin;
        EXPECT_EQ(offs, c.offs);
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(m.ActiveTimers(), 0);
    }
}

TEST_P(TimedNotesTest, AnErrorInTheNoteOffHandlerStillFreesTheTimer)
{
    m.OnNoteStop = [](TObject*) { throw std::runtime_error("stop failed"); };
    m.PlayNote(61, 100, 100);
    clock.AdvanceTo(200ms);
    EXPECT_EQ(reported, std::vector<std::string>{"stop failed"});
    EXPECT_EQ(clock.Armed(), 0u);
    EXPECT_EQ(sent().size(), 1u); // the note-off never went
}

TEST_P(TimedNotesTest, DestroyingTheComponentEndsItsPendingNotesAndWhatSounds)
{
    auto* owner = new TMidiArray(nullptr);
    owner->OpenDevice(1);
    bool called = false;
    owner->OnNoteStop = [&](TObject*) { called = true; };
    owner->PlayNote(61, 500, 100);
    owner->PlayNote(62, 0, 100); // never meant to end, but the device closes
    owner->NoteOn(63, 100);
    delete owner;
    EXPECT_EQ(clock.Armed(), 0u);
    clock.AdvanceTo(1000ms);
    EXPECT_FALSE(called); // no call into the destroyed component
    const auto& got = devices.Device(1).Messages();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[3].bytes, (Bytes{0x80, 0x3C, 0x7F}));
    EXPECT_EQ(got[4].bytes, (Bytes{0x80, 0x3D, 0x7F}));
    EXPECT_EQ(got[5].bytes, (Bytes{0x80, 0x3E, 0x7F}));
    EXPECT_EQ(devices.Device(1).Closes(), 1);
}

TEST_P(TimedNotesTest, AHandlerMayDestroyTheComponentWhenATimedNoteEnds)
{
    auto* doomed = new TMidiArray(nullptr);
    doomed->OpenDevice(1);
    doomed->OnNoteStop = [&](TObject*) { delete doomed; };
    doomed->PlayNote(61, 100, 100);
    doomed->PlayNote(62, 300, 100);
    clock.AdvanceTo(1000ms);
    // The first expiry destroyed it; the second note ended with it.
    EXPECT_EQ(clock.Armed(), 0u);
    EXPECT_EQ(devices.Device(1).Closes(), 1);

    auto* early = new TMidiArray(nullptr);
    early->OnNoteStart = [&](TObject*, int32_t, int32_t, bool&) { delete early; };
    early->PlayNote(61, 100, 100); // no timer for a component that is gone
    EXPECT_EQ(clock.Armed(), 0u);
}

RSD_ON_BOTH_CLOCKS(TimedNotesTest);

TEST_F(NotesTest, ALateTimedNoteOffIsStampedWhenItWasDue)
{
    using Got = std::vector<std::tuple<platform::Nanos, platform::Nanos, Bytes>>; // (time, stamp, bytes)
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> onStop;
        Got got;
    };
    const Case cases[] = {
        {"the tick comes 250 ms late; its note-off keeps the due moment", nullptr,
         {{0ms, 0ms, {0x90, 0x3C, 0x64}}, {350ms, 100ms, {0x80, 0x3C, 0x7F}}}},
        {"a note-on sent by the handler is stamped now; the note-off after it is held back to it",
         [](TMidiArray& a) { a.NoteOn(70, 100); },
         {{0ms, 0ms, {0x90, 0x3C, 0x64}}, {350ms, 350ms, {0x90, 0x45, 0x64}}, {350ms, 350ms, {0x80, 0x3C, 0x7F}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualClock late;
        const platform::ClockService::Scope scope(late);
        late.SetLateness([](platform::Nanos deadline) { return deadline == 100ms ? 250ms : 0ms; });
        TMidiArray a(nullptr);
        a.OpenDevice(0);
        device().ClearMessages();
        a.OnNoteStop = [&](TObject*) {
            if (c.onStop)
                c.onStop(a);
        };
        a.PlayNote(61, 100, 100);
        late.RunUntilIdle();
        Got got;
        for (const auto& msg : device().Messages())
            got.emplace_back(msg.time, msg.stamp, msg.bytes);
        EXPECT_EQ(got, c.got);
    }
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
    EXPECT_GE(got[1].stamp - got[0].stamp, std::chrono::milliseconds(40)); // stamped when due,
    EXPECT_LE(got[1].stamp, got[1].time);                                  // which is never ahead
}

TEST(NotesOnEventLoop, ANestedEventLoopInOnNoteStopEndsTheNoteOnce)
{
    RealLoop loop;
    TMidiArray m(nullptr);
    m.OpenDevice(0);
    int stops = 0;
    m.OnNoteStop = [&](TObject*) {
        if (++stops > 1)
            return;
        QEventLoop dialog; // as a modal dialog runs one
        QTimer::singleShot(100ms, Qt::PreciseTimer, &dialog, &QEventLoop::quit);
        dialog.exec();
        RealLoop::QuitSoon();
    };
    m.PlayNote(61, 5, 100);
    ASSERT_TRUE(loop.Run());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(loop.devices.Device(0).Messages().size(), 2u);
    EXPECT_EQ(m.ActiveTimers(), 0);
}

TEST(NotesOnEventLoop, ANoteLongerThanQtTimersTakeWaitsWithoutAWarning)
{
    RealLoop loop;
    static std::vector<std::string> qtMessages;
    qtMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { qtMessages.push_back(text.toStdString()); });
    {
        TMidiArray m(nullptr);
        m.OpenDevice(0);
        m.PlayNote(61, -1, 100); // 4294967295 ms, beyond Qt's 2147483647
        QTimer::singleShot(30ms, Qt::PreciseTimer, [] { RealLoop::QuitSoon(); });
        EXPECT_TRUE(loop.Run());
        EXPECT_EQ(m.ActiveTimers(), 1); // still waiting for its end
        EXPECT_EQ(loop.devices.Device(0).Messages().size(), 1u);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(qtMessages, std::vector<std::string>{});
}

} // namespace
