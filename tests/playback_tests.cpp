// Phrase playback: the copy and its clamps, the trace of messages and events
// tick by tick, passes, stopping, several playbacks, edits while playing,
// handler errors and the component's destruction, and once on Qt's loop.

#include "ClockModes.h"
#include "Fixtures.h"
#include "RealLoop.h"

#include "platform/Component.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <map>

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

std::string Hex(const Bytes& bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
        out += buf;
    }
    return out;
}

long long Ms(platform::Nanos t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

// Note-ons with no later note-off of the same channel and note number.
int Hanging(const std::vector<platform::RecordedMidi>& messages)
{
    std::map<std::pair<int, int>, int> sounding;
    for (const auto& m : messages) {
        if (m.bytes.size() < 2)
            continue;
        const std::pair<int, int> key{m.bytes[0] & 0x0F, m.bytes[1]};
        if ((m.bytes[0] & 0xF0) == 0x90)
            ++sounding[key];
        else if ((m.bytes[0] & 0xF0) == 0x80 && sounding[key] > 0)
            --sounding[key];
    }
    int count = 0;
    for (const auto& [key, n] : sounding)
        count += n;
    return count;
}

// Every message of device 0 and every event, in the order they happened, as
// "<ms> <bytes>" and "<ms> <event>", with times from the last Restart: a
// message's stamp, and the moment on the clock's schedule an event fired at.
// On the late clock these read as on time; the moments messages came are
// checked never to be before their stamps.
class PlaybackTest : public VirtualWorld, public ::testing::WithParamInterface<ClockMode> {
protected:
    TMidiArray m{nullptr};
    Lines trace;

    void SetUp() override
    {
        UseClockMode(clock, GetParam());
        m.OpenDevice(0);
        Restart();
    }

    // A clean slate for the next case of a table: empty trace and device,
    // times counted from now, the component's settings and handlers as new.
    void Restart()
    {
        trace.clear();
        device().ClearMessages();
        reported.clear();
        flushed_ = 0;
        origin_ = clock.Now();
        m.SetChannel(0);
        m.Repeating = false;
        m.RepeatCount = 1;
        m.Playing = false;
        m.OnPhraseStart = [this](TObject* s) { Log(s, "OnPhraseStart"); };
        m.OnPhraseStop = [this](TObject* s) { Log(s, "OnPhraseStop"); };
        m.OnNoteStop = [this](TObject* s) { Log(s, "OnNoteStop"); };
        m.OnNoteStart = [this](TObject* s, int32_t pitch, int32_t counter, bool&) {
            Log(s, "OnNoteStart " + std::to_string(pitch) + " " + std::to_string(counter));
        };
    }

    void Log(TObject* sender, const std::string& event)
    {
        EXPECT_EQ(sender, &m);
        Flush();
        trace.push_back(Stamp(clock.Scheduled()) + event);
    }

    // Moves the messages the device took since the last call into the trace.
    void Flush()
    {
        const auto& got = device().Messages();
        for (; flushed_ < got.size(); ++flushed_) {
            EXPECT_GE(got[flushed_].time, got[flushed_].stamp);
            trace.push_back(Stamp(got[flushed_].stamp) + Hex(got[flushed_].bytes));
        }
    }

    // Moves the clock to this many ms after the last Restart.
    void At(long long ms) { clock.AdvanceTo(origin_ + std::chrono::milliseconds(ms)); }

    Lines Run()
    {
        EXPECT_TRUE(clock.RunUntilIdle());
        Flush();
        return trace;
    }

    // When the last message was due, from the last Restart.
    long long LastStamp() { return Ms(device().Messages().back().stamp - origin_); }

    // A phrase of exactly these notes, pitches from 60 up, velocity 100.
    void Notes(std::initializer_list<int32_t> durations)
    {
        m.Clear();
        int32_t pitch = 60;
        for (int32_t d : durations)
            m.AddNote(pitch++, d, 100);
    }

    // A phrase of one note (HighIndex 0).
    void OneNote(int32_t pitch, int32_t duration, int32_t velocity)
    {
        m.Clear();
        m.Pitches[0] = pitch;
        m.Durations[0] = duration;
        m.Velocities[0] = velocity;
    }

    // The playback is over and has let go of its timer.
    void ExpectReleased()
    {
        EXPECT_EQ(m.ActiveTimers(), 0);
        EXPECT_EQ(clock.Armed(), 0u);
    }

private:
    std::string Stamp(platform::Nanos t) const { return std::to_string(Ms(t - origin_)) + " "; }

    std::size_t flushed_ = 0;
    platform::Nanos origin_{0};
};

TEST_P(PlaybackTest, DemoPhrasePlaysEveryNoteForItsDurationWithEventsAroundTheMessages)
{
    FillDemo(m);
    m.Play(0, 100, 40, 127);
    EXPECT_TRUE(m.Playing);
    Flush();
    EXPECT_EQ(trace, (Lines{"0 OnPhraseStart", "0 90 27 4B", "0 OnNoteStart 40 0"}));

    At(150);
    Flush();
    ASSERT_EQ(trace.size(), 7u);
    const Lines firstTick{"150 80 27 7F", "150 OnNoteStop", "150 90 28 4C", "150 OnNoteStart 41 1"};
    EXPECT_EQ(Lines(trace.begin() + 3, trace.end()), firstTick);
    At(309); // note 1 lasts 160
    Flush();
    EXPECT_EQ(trace.size(), 7u);

    // The whole playback, built from the phrase: pitch p plays 10p - 250 ms
    // at velocity p + 35, one note after another.
    Lines expected{"0 OnPhraseStart"};
    long long t = 0;
    for (int p = 40; p <= 90; ++p) {
        const std::string at = std::to_string(t) + " ";
        expected.push_back(at + Hex({0x90, static_cast<uint8_t>(p - 1), static_cast<uint8_t>(p + 35)}));
        expected.push_back(at + "OnNoteStart " + std::to_string(p) + " " + std::to_string(p - 40));
        t += 10 * p - 250;
        expected.push_back(std::to_string(t) + " " + Hex({0x80, static_cast<uint8_t>(p - 1), 0x7F}));
        expected.push_back(std::to_string(t) + " OnNoteStop");
    }
    expected.push_back(std::to_string(t) + " OnPhraseStop");
    EXPECT_EQ(Run(), expected);
    EXPECT_EQ(Lines(trace.end() - 3, trace.end()), (Lines{"20400 80 59 7F", "20400 OnNoteStop", "20400 OnPhraseStop"}));
    EXPECT_FALSE(m.Playing);
    ExpectReleased();
}

TEST_P(PlaybackTest, TempoScalesEachDurationByTheSharedRule)
{
    struct Case {
        const char* name;
        int32_t tempo, stored, played;
    };
    const Case cases[] = {
        {"100 plays as stored", 100, 150, 150},
        {"200 halves", 200, 150, 75},
        {"50 doubles", 50, 150, 300},
        {"125 plays 1000 one short of the exact quotient", 125, 1000, 799},
        {"125 plays 10 as 7", 125, 10, 7},
        {"110 plays 33 as 29", 110, 33, 29},
        {"a stored 0 plays 5", 100, 0, 5},
        {"a scaled 4 plays 5", 200, 9, 5},
        {"a negative tempo plays 5", -100, 400, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        OneNote(60, c.stored, 100);
        m.Play(0, c.tempo, 0, 127);
        EXPECT_EQ(Run(), (Lines{"0 OnPhraseStart", "0 90 3B 64", "0 OnNoteStart 60 0",
                                std::to_string(c.played) + " 80 3B 7F", std::to_string(c.played) + " OnNoteStop",
                                std::to_string(c.played) + " OnPhraseStop"}));
    }
}

TEST_P(PlaybackTest, TheCopyHoldsPitchesAndVelocitiesInRange)
{
    struct Case {
        const char* name;
        int32_t pitch, semitones, velocity, minVelocity, maxVelocity;
        Bytes noteOn, noteOff;
    };
    const Case cases[] = {
        {"transposed an octave up", 60, 12, 100, 0, 127, {0x90, 0x47, 0x64}, {0x80, 0x47, 0x7F}},
        {"below 0 plays pitch 0, sent as note -1", 10, -20, 100, 0, 127, {0x90, 0xFF, 0x63}, {0x80, 0xFF, 0x7E}},
        {"above 127 plays 127", 120, 20, 100, 0, 127, {0x90, 0x7E, 0x64}, {0x80, 0x7E, 0x7F}},
        {"the sum wraps, then is held", INT32_MAX, 1, 100, 0, 127, {0x90, 0xFF, 0x63}, {0x80, 0xFF, 0x7E}},
        {"velocity raised to the lower bound", 60, 0, 30, 40, 127, {0x90, 0x3B, 0x28}, {0x80, 0x3B, 0x7F}},
        {"velocity lowered to the upper bound", 60, 0, 120, 0, 100, {0x90, 0x3B, 0x64}, {0x80, 0x3B, 0x7F}},
        {"bounds crossed: the upper one wins", 60, 0, 10, 100, 50, {0x90, 0x3B, 0x32}, {0x80, 0x3B, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        OneNote(c.pitch, 100, c.velocity);
        m.Play(c.semitones, 100, c.minVelocity, c.maxVelocity);
        clock.RunUntilIdle();
        EXPECT_EQ(sent(), (std::vector<Bytes>{c.noteOn, c.noteOff}));
    }
}

TEST_P(PlaybackTest, ZeroTempoIsRefusedBeforeAnythingChanges)
{
    FillDemo(m);
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "while Playing" : "while idle");
        m.Playing = playing;
        EXPECT_THROW(m.Play(0, 0, 40, 127), platform::EZeroDivide);
        EXPECT_EQ(m.Playing, playing);
        Flush();
        EXPECT_TRUE(trace.empty());
        ExpectReleased();
    }
}

TEST_P(PlaybackTest, OneNotePhraseEndsAtItsFirstTick)
{
    OneNote(61, 250, 90);
    m.Play(0, 100, 0, 127);
    EXPECT_EQ(Run(), (Lines{"0 OnPhraseStart", "0 90 3C 5A", "0 OnNoteStart 61 0", "250 80 3C 7F", "250 OnNoteStop",
                            "250 OnPhraseStop"}));
    EXPECT_FALSE(m.Playing);
    ExpectReleased();
}

TEST_P(PlaybackTest, PassesFollowRepeatingAndRepeatCount)
{
    struct Case {
        const char* name;
        bool repeating;
        int32_t repeatCount;
        int passes;
    };
    const Case cases[] = {
        {"not repeating: once, whatever the count", false, 5, 1},
        {"repeating with count 0: once", true, 0, 1},
        {"repeating with count 1: twice", true, 1, 2},
        {"repeating with count 2: three times", true, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Notes({100, 200, 300});
        m.Repeating = c.repeating;
        m.RepeatCount = c.repeatCount;
        std::vector<int32_t> counters;
        int phraseStarts = 0, phraseStops = 0;
        m.OnNoteStart = [&](TObject*, int32_t, int32_t counter, bool&) { counters.push_back(counter); };
        m.OnPhraseStart = [&](TObject*) { ++phraseStarts; };
        m.OnPhraseStop = [&](TObject*) { ++phraseStops; };
        m.Play(0, 100, 0, 127);
        clock.RunUntilIdle();

        std::vector<int32_t> expected;
        for (int pass = 0; pass < c.passes; ++pass)
            expected.insert(expected.end(), {0, 1, 2});
        EXPECT_EQ(counters, expected);
        EXPECT_EQ(phraseStarts, 1);
        EXPECT_EQ(phraseStops, 1);
        EXPECT_EQ(LastStamp(), 600 * c.passes); // no gap between passes
        EXPECT_EQ(m.RepeatCount, c.repeatCount);            // the playback counted down its own copy
        ExpectReleased();
    }
}

TEST_P(PlaybackTest, NegativeRepeatCountRepeatsUntilStopped)
{
    Notes({10, 10, 10});
    m.Repeating = true;
    m.RepeatCount = -1;
    int phraseStops = 0;
    m.OnPhraseStop = [&](TObject*) { ++phraseStops; };
    m.Play(0, 100, 0, 127);
    At(3000); // a hundred passes
    EXPECT_TRUE(m.Playing);
    m.Stop();
    clock.RunUntilIdle();
    EXPECT_EQ(phraseStops, 0);
    EXPECT_EQ(Hanging(device().Messages()), 0);
    ExpectReleased();
}

TEST_P(PlaybackTest, StoppingEndsThePlaybackAtItsNextTickWithoutOnPhraseStop)
{
    struct Case {
        const char* name;
        std::function<void()> arrange; // before Play
        std::function<void()> at150;   // while note 1 sounds
        Lines trace;                   // from the first tick on
    };
    const Case cases[] = {
        {"Stop between ticks: note 1 is turned off at its tick, nothing follows", [] {}, [this] { m.Stop(); },
         {"100 80 3B 7F", "100 OnNoteStop", "100 90 3C 64", "100 OnNoteStart 61 1", "200 80 3C 7F", "200 OnNoteStop"}},
        {"Stop from OnNoteStop: the same tick ends it",
         [this] {
             m.OnNoteStop = [this](TObject* s) {
                 Log(s, "OnNoteStop");
                 m.Stop();
             };
         },
         [] {}, {"100 80 3B 7F", "100 OnNoteStop"}},
        {"CarryOnPlaying cleared by OnNoteStart of note 1: ends at the next tick",
         [this] {
             m.OnNoteStart = [this](TObject* s, int32_t pitch, int32_t counter, bool& carryOn) {
                 Log(s, "OnNoteStart " + std::to_string(pitch) + " " + std::to_string(counter));
                 if (counter == 1)
                     carryOn = false;
             };
         },
         [] {},
         {"100 80 3B 7F", "100 OnNoteStop", "100 90 3C 64", "100 OnNoteStart 61 1", "200 80 3C 7F", "200 OnNoteStop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Notes({100, 100, 100});
        c.arrange();
        m.Play(0, 100, 0, 127);
        At(150);
        c.at150();
        Lines expected{"0 OnPhraseStart", "0 90 3B 64", "0 OnNoteStart 60 0"};
        expected.insert(expected.end(), c.trace.begin(), c.trace.end());
        EXPECT_EQ(Run(), expected);
        EXPECT_FALSE(m.Playing);
        ExpectReleased();
    }
}

TEST_P(PlaybackTest, PlaybacksShareTheirCarryOnFlag)
{
    Notes({100, 100, 100});
    m.Play(0, 100, 0, 127);
    At(50);
    m.Play(12, 100, 0, 127); // a second playback, an octave up, 50 ms behind
    At(120);
    m.Stop(); // ends both
    EXPECT_EQ(Run(), (Lines{"0 OnPhraseStart", "0 90 3B 64", "0 OnNoteStart 60 0",
                            "50 OnPhraseStart", "50 90 47 64", "50 OnNoteStart 72 0",
                            "100 80 3B 7F", "100 OnNoteStop", "100 90 3C 64", "100 OnNoteStart 61 1",
                            "150 80 47 7F", "150 OnNoteStop",
                            "200 80 3C 7F", "200 OnNoteStop"}));
    ExpectReleased();
}

TEST_P(PlaybackTest, APlaybackEndingByItselfEndsTheOthersWithoutTheirOnPhraseStop)
{
    Notes({100, 100, 100});
    m.Play(0, 100, 0, 127);
    At(50);
    OneNote(70, 30, 100); // the second playback's phrase, and HighIndex 0 for both
    m.Play(0, 100, 0, 127);
    EXPECT_EQ(Run(), (Lines{"0 OnPhraseStart", "0 90 3B 64", "0 OnNoteStart 60 0",
                            "50 OnPhraseStart", "50 90 45 64", "50 OnNoteStart 70 0",
                            "80 80 45 7F", "80 OnNoteStop", "80 OnPhraseStop",
                            "100 80 3B 7F", "100 OnNoteStop"}));
    EXPECT_FALSE(m.Playing);
    ExpectReleased();
}

TEST_P(PlaybackTest, EditsDuringPlaybackReachItOnlyThroughHighIndex)
{
    struct Case {
        const char* name;
        std::function<void()> edit; // at 150 ms, while note 1 sounds
        long long stopAt;           // 0: runs to its end
        Lines trace;                // from the first tick on
    };
    const Lines throughNote2{"100 80 3B 7F", "100 OnNoteStop", "100 90 3C 64", "100 OnNoteStart 61 1",
                             "300 80 3C 7F", "300 OnNoteStop", "300 90 3D 64", "300 OnNoteStart 62 2",
                             "600 80 3D 7F", "600 OnNoteStop"};
    auto then = [&](std::initializer_list<const char*> more) {
        Lines lines = throughNote2;
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const Case cases[] = {
        {"values, channel and repeat settings are the copy's",
         [this] {
             m.Pitches[2] = 99;
             m.Durations[2] = 5;
             m.Velocities[2] = 1;
             m.SetChannel(5);
             m.Repeating = true;
         },
         0, then({"600 OnPhraseStop"})},
        {"grown by two: two silent steps of the last note's length",
         [this] {
             m.AddNote(80, 10, 100);
             m.AddNote(81, 10, 100);
         },
         0, then({"1200 OnPhraseStop"})},
        {"shrunk to the sounding note: the pass ends there", [this] { m.SetHigh(1); }, 0,
         {"100 80 3B 7F", "100 OnNoteStop", "100 90 3C 64", "100 OnNoteStart 61 1", "300 80 3C 7F", "300 OnNoteStop",
          "300 OnPhraseStop"}},
        {"HighIndex below Position: the copy plays out, then silent steps until stopped", [this] { m.Clear(); },
         2000, throughNote2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Notes({100, 200, 300});
        m.Play(0, 100, 0, 127);
        At(150);
        c.edit();
        if (c.stopAt > 0) {
            At(c.stopAt);
            EXPECT_TRUE(m.Playing);
            m.Stop();
        }
        Lines expected{"0 OnPhraseStart", "0 90 3B 64", "0 OnNoteStart 60 0"};
        expected.insert(expected.end(), c.trace.begin(), c.trace.end());
        EXPECT_EQ(Run(), expected);
        ExpectReleased();
    }
}

TEST_P(PlaybackTest, NoteOffsFollowANewlyOpenedDeviceWhileNoteOnsStayWithThePlayback)
{
    Notes({100, 100, 100});
    m.Play(0, 100, 0, 127);
    At(150);
    m.OpenDevice(1); // ends note 1 and closes device 0; the playback's note-ons now go nowhere
    clock.RunUntilIdle();
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 0x3B, 0x64}, {0x80, 0x3B, 0x7F}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x7F}}));
    std::vector<Bytes> onOne;
    for (const auto& msg : devices.Device(1).Messages())
        onOne.push_back(msg.bytes);
    EXPECT_EQ(onOne, (std::vector<Bytes>{{0x80, 0x3C, 0x7F}, {0x80, 0x3D, 0x7F}}));
}

TEST_P(PlaybackTest, AChannelSetByOnPhraseStartCarriesTheWholePlayback)
{
    Notes({100, 100});
    m.OnPhraseStart = [this](TObject*) { m.SetChannel(3); };
    m.Play(0, 100, 0, 127);
    clock.RunUntilIdle();
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x93, 0x3B, 0x64},
                                          {0x83, 0x3B, 0x7F},
                                          {0x93, 0x3C, 0x64},
                                          {0x83, 0x3C, 0x7F}}));
}

TEST_P(PlaybackTest, AHandlerErrorEndsThePlaybackWithNoNoteLeftSounding)
{
    struct Case {
        const char* name;
        const char* throwingEvent;
        int throwAtCall; // 1 for the first call of that event
        bool outOfPlay;  // raised to Play's caller rather than reported
        Lines trace;
    };
    const Case cases[] = {
        {"OnPhraseStart, inside Play: nothing sounds", "OnPhraseStart", 1, true, {}},
        {"OnNoteStart, inside Play: the first note is turned off", "OnNoteStart", 1, true,
         {"0 90 3B 64", "0 80 3B 7F"}},
        {"OnNoteStop at the first tick", "OnNoteStop", 1, false, {"0 90 3B 64", "100 80 3B 7F"}},
        {"OnNoteStart at the first tick: note 1 is turned off", "OnNoteStart", 2, false,
         {"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "100 80 3C 7F"}},
        {"OnPhraseStop at the natural end", "OnPhraseStop", 1, false,
         {"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "200 80 3C 7F"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        Notes({100, 100});
        std::map<std::string, int> calls;
        auto maybeThrow = [&](const std::string& event) {
            if (event == c.throwingEvent && ++calls[event] == c.throwAtCall)
                throw std::runtime_error("handler failed");
        };
        m.OnPhraseStart = [&](TObject*) { maybeThrow("OnPhraseStart"); };
        m.OnNoteStart = [&](TObject*, int32_t, int32_t, bool&) { maybeThrow("OnNoteStart"); };
        m.OnNoteStop = [&](TObject*) { maybeThrow("OnNoteStop"); };
        m.OnPhraseStop = [&](TObject*) { maybeThrow("OnPhraseStop"); };
        if (c.outOfPlay) {
            EXPECT_THROW(m.Play(0, 100, 0, 127), std::runtime_error);
            EXPECT_TRUE(reported.empty());
        } else {
            m.Play(0, 100, 0, 127);
        }
        EXPECT_EQ(Run(), c.trace); // messages only: these handlers log nothing
        EXPECT_EQ(reported, c.outOfPlay ? Lines{} : Lines{"handler failed"});
        ExpectReleased();
    }
}

TEST_P(PlaybackTest, DestroyingTheComponentEndsItsPlaybacksWherever)
{
    struct Case {
        const char* name;
        const char* deletingEvent;
        int atCall;
    };
    const Case cases[] = {
        {"between ticks, with two playbacks running", "", 0},
        {"from OnPhraseStart inside Play", "OnPhraseStart", 1},
        {"from OnNoteStart inside Play", "OnNoteStart", 1},
        {"from OnNoteStop at the first tick", "OnNoteStop", 1},
        {"from OnNoteStart at the first tick", "OnNoteStart", 2},
        {"from OnPhraseStop at the natural end", "OnPhraseStop", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* doomed = new TMidiArray(nullptr);
        platform::MidiRecorder& out = devices.Device(2);
        out.ClearMessages();
        const int closes = out.Closes();
        doomed->OpenDevice(2);
        doomed->AddNote(60, 100, 100);
        doomed->AddNote(61, 100, 100);
        bool deleted = false;
        int callsAfter = 0;
        std::map<std::string, int> calls;
        auto maybeDelete = [&](const std::string& event) {
            if (deleted)
                ++callsAfter;
            else if (event == c.deletingEvent && ++calls[event] == c.atCall) {
                deleted = true;
                delete doomed;
            }
        };
        doomed->OnPhraseStart = [&](TObject*) { maybeDelete("OnPhraseStart"); };
        doomed->OnNoteStart = [&](TObject*, int32_t, int32_t, bool&) { maybeDelete("OnNoteStart"); };
        doomed->OnNoteStop = [&](TObject*) { maybeDelete("OnNoteStop"); };
        doomed->OnPhraseStop = [&](TObject*) { maybeDelete("OnPhraseStop"); };
        doomed->Play(0, 100, 0, 127);
        if (!deleted) {
            clock.AdvanceTo(clock.Now() + 50ms);
            if (c.atCall == 0) {
                doomed->Play(5, 100, 0, 127);
                clock.AdvanceTo(clock.Now() + 20ms);
                deleted = true;
                delete doomed;
            }
        }
        EXPECT_TRUE(clock.RunUntilIdle());
        EXPECT_TRUE(deleted);
        EXPECT_EQ(callsAfter, 0);
        EXPECT_EQ(clock.Armed(), 0u);
        EXPECT_EQ(Hanging(out.Messages()), 0);
        EXPECT_EQ(out.Closes(), closes + 1);
    }
}

TEST_P(PlaybackTest, PositionStopsCountingAtTheTopOfItsRange)
{
    // Counting up there from Play would take two thousand million ticks; this
    // playback starts where a long silent run would have brought it.
    auto* t = new TMidiArrayTimer(nullptr);
    t->SetEnabled(false);
    t->PlayPitches = {60};
    t->PlayDurations = {10};
    t->PlayVelocities = {100};
    t->Position = INT32_MAX - 1;
    t->SetInterval(10);
    t->SetOnTimer([this](TObject* sender) { m.PlayTimerTick(sender); });
    m.Playing = true;
    t->SetEnabled(true);
    At(30);
    EXPECT_EQ(t->Position, INT32_MAX);
    EXPECT_TRUE(sent().empty()); // never a note from outside the copy
    m.Stop();
    At(40); // this tick releases the timer
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_P(PlaybackTest, CheckCarryOnAnswersOnlyAPlaybackTimer)
{
    TMidiArrayTimer timer(nullptr);
    m.Playing = false;
    bool carryOn = true;
    m.CheckCarryOn(&m, 0, 0, carryOn);
    EXPECT_TRUE(carryOn);
    m.CheckCarryOn(&timer, 0, 0, carryOn);
    EXPECT_FALSE(carryOn);
}

RSD_ON_BOTH_CLOCKS(PlaybackTest);

// The schedule of the demo phrase on a clock whose ticks come late, or whose
// handlers take their time: every message keeps the stamp of its moment on
// the schedule, lateness is made up in steps of at least 5 ms, and the end
// comes on time.
class LatePlaybackTest : public VirtualWorld {
protected:
    TMidiArray m{nullptr};

    void SetUp() override
    {
        m.OpenDevice(0);
        FillDemo(m);
    }

    // (stamp, bytes) of every message of the demo playback on time.
    static std::vector<std::pair<long long, std::string>> Schedule()
    {
        std::vector<std::pair<long long, std::string>> out;
        long long t = 0;
        for (int p = 40; p <= 90; ++p) {
            out.emplace_back(t, Hex({0x90, static_cast<uint8_t>(p - 1), static_cast<uint8_t>(p + 35)}));
            t += 10 * p - 250;
            out.emplace_back(t, Hex({0x80, static_cast<uint8_t>(p - 1), 0x7F}));
        }
        return out;
    }

    // Rings the alarms due at the listed ms late by the listed ms.
    static void MakeLate(platform::VirtualClock& clock, const std::map<long long, long long>& lateBy)
    {
        clock.SetLateness([lateBy](platform::Nanos deadline) {
            const auto it = lateBy.find(Ms(deadline));
            return std::chrono::milliseconds(it == lateBy.end() ? 0 : it->second);
        });
    }
};

TEST_F(LatePlaybackTest, StampsStayOnTheScheduleAndLatenessIsMadeUpWithoutABurst)
{
    struct Case {
        const char* name;
        std::map<long long, long long> lateBy; // ms late, by deadline
        int nestedLoopAtNoteStart;             // counter of the OnNoteStart that runs one, or -1
        int nestedLoopAtNoteStop;              // number of the OnNoteStop that runs one, or -1
        std::vector<long long> tickCame;       // first ticks (their note-offs), in ms
    };
    const Case cases[] = {
        // Notes 1 and 2 last 160 and 170 ms: the tick due at 150 comes after
        // the ones due at 310 and 480 were due.
        {"the first tick 400 ms late", {{150, 400}}, -1, -1, {550, 555, 560, 660, 850}},
        {"the first OnNoteStart runs the loop for 30 ms", {}, 0, -1, {150, 310, 480}},
        {"OnNoteStop at 310 runs the loop for 200 ms", {}, -1, 2, {150, 310, 515, 660}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualClock clock;
        const platform::ClockService::Scope scope(clock);
        MakeLate(clock, c.lateBy);
        int stops = 0;
        m.OnNoteStart = [&](TObject*, int32_t, int32_t counter, bool&) {
            if (counter == c.nestedLoopAtNoteStart)
                clock.AdvanceTo(clock.Now() + 30ms);
        };
        m.OnNoteStop = [&](TObject*) {
            if (++stops == c.nestedLoopAtNoteStop)
                clock.AdvanceTo(clock.Now() + 200ms);
        };
        m.OpenDevice(0); // a fresh handle for a clock started afresh
        device().ClearMessages();
        m.Play(0, 100, 40, 127);
        clock.RunUntilIdle();

        std::vector<std::pair<long long, std::string>> stamped;
        std::vector<long long> came; // when each tick's note-off came
        for (const auto& msg : device().Messages()) {
            stamped.emplace_back(Ms(msg.stamp), Hex(msg.bytes));
            if (msg.bytes[0] == 0x80)
                came.push_back(Ms(msg.time));
        }
        EXPECT_EQ(stamped, Schedule());
        EXPECT_EQ(std::vector<long long>(came.begin(), came.begin() + static_cast<std::ptrdiff_t>(c.tickCame.size())),
                  c.tickCame);
        EXPECT_EQ(came.back(), 20400); // the end on time
        for (std::size_t i = 1; i < came.size(); ++i)
            EXPECT_GE(came[i] - came[i - 1], 5) << "ticks " << i - 1 << " and " << i;
        EXPECT_FALSE(m.Playing);
        EXPECT_EQ(m.ActiveTimers(), 0);
    }
}

TEST_F(LatePlaybackTest, ADirectNoteOnDuringPlaybackIsNeverStampedBeforeAnEarlierMessage)
{
    struct Case {
        const char* name;
        std::map<long long, long long> lateBy;
        bool fromOnNoteStop; // else from a timer of the caller's, due at 149 ms
        // (stamp, bytes) of the first messages: the first note, the direct
        // note-on and the tick due at 150 that it falls in with.
        std::vector<std::pair<long long, std::string>> first;
    };
    const Case cases[] = {
        {"from OnNoteStop of a tick 50 ms late: the next note-on is held back to it", {{150, 50}}, true,
         {{0, "90 27 4B"}, {150, "80 27 7F"}, {200, "90 45 64"}, {200, "90 28 4C"}, {310, "80 28 7F"}}},
        {"between a tick's due time and its coming: the tick is held back to it", {{149, 21}}, false,
         {{0, "90 27 4B"}, {170, "90 45 64"}, {170, "80 27 7F"}, {170, "90 28 4C"}, {310, "80 28 7F"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::VirtualClock clock;
        const platform::ClockService::Scope scope(clock);
        MakeLate(clock, c.lateBy);
        int stops = 0;
        m.OnNoteStop = [&](TObject*) {
            if (++stops == 1 && c.fromOnNoteStop)
                m.NoteOn(70, 100);
        };
        platform::TTimer click(nullptr); // the user's click
        click.SetInterval(149);
        click.SetOnTimer([&](TObject* sender) {
            static_cast<platform::TTimer*>(sender)->SetEnabled(false);
            if (!c.fromOnNoteStop)
                m.NoteOn(70, 100);
        });
        m.OpenDevice(0); // a fresh handle for a clock started afresh
        device().ClearMessages();
        m.Play(0, 100, 40, 127);
        clock.RunUntilIdle();

        std::vector<std::pair<long long, std::string>> stamped;
        for (const auto& msg : device().Messages())
            stamped.emplace_back(Ms(msg.stamp), Hex(msg.bytes));
        ASSERT_GE(stamped.size(), c.first.size());
        EXPECT_EQ(decltype(stamped)(stamped.begin(), stamped.begin() + static_cast<std::ptrdiff_t>(c.first.size())),
                  c.first);
        for (std::size_t i = 1; i < stamped.size(); ++i)
            EXPECT_GE(stamped[i].first, stamped[i - 1].first) << "message " << i;
        EXPECT_EQ(stamped.back().first, 20400); // and the schedule goes on
    }
}

TEST(PlaybackOnEventLoop, AShortPhrasePlaysToItsEndAndReleasesItsTimer)
{
    RealLoop loop;
    TMidiArray m(nullptr);
    m.OpenDevice(0);
    for (int32_t d : {20, 30, 25})
        m.AddNote(60, d, 100);
    m.OnPhraseStop = [](TObject*) { RealLoop::QuitSoon(); };
    m.Play(0, 100, 0, 127);
    ASSERT_TRUE(loop.Run());
    EXPECT_FALSE(m.Playing);
    EXPECT_EQ(m.ActiveTimers(), 0);
    const auto& got = loop.devices.Device(0).Messages();
    ASSERT_EQ(got.size(), 6u);
    // Never early against the schedule of note starts, which counts from the
    // moment Play read the clock: the first note-on's stamp. Its arrival is
    // no reference: a thread preempted between that reading and the send
    // (seen: 7 ms, on a loaded machine) has it arrive late, which is allowed.
    const std::chrono::milliseconds schedule[] = {0ms, 20ms, 20ms, 50ms, 50ms, 75ms};
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].stamp - got[0].stamp, schedule[i]);
        EXPECT_GE(got[i].time, got[i].stamp);
    }
}

} // namespace
