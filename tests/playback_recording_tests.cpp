// A playback recorded ahead of time: the messages Play sends, at the moments
// they are due, with the phrase, its device and the random source untouched.

#include "AllocationProbe.h"
#include "Fixtures.h"

#include "phrase/PlaybackRecording.h"
#include "platform/Component.h"

using namespace testing_support;

namespace {

struct Sent {
    long long ms;
    Bytes bytes;
    friend bool operator==(const Sent&, const Sent&) = default;
    friend void PrintTo(const Sent& s, std::ostream* os) { *os << s.ms << "ms " << ::testing::PrintToString(s.bytes); }
};

long long Ms(platform::Nanos t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

// Messages by their stamps, counted from `start`.
std::vector<Sent> Stamped(const std::vector<platform::RecordedMidi>& messages, platform::Nanos start = {})
{
    std::vector<Sent> out;
    for (const auto& m : messages)
        out.push_back({Ms(m.stamp - start), m.bytes});
    return out;
}

// A phrase of exactly these slots (one slot too, which AddNote never leaves).
void Set(TMidiArray& m, const std::vector<int32_t>& pitches, const std::vector<int32_t>& durations,
         const std::vector<int32_t>& velocities)
{
    const auto n = static_cast<int32_t>(pitches.size());
    if (n == 1)
        m.Clear();
    else
        m.SetHigh(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        m.Pitches[i] = pitches[at];
        m.Durations[i] = durations[at];
        m.Velocities[i] = velocities[at];
    }
}

class PlaybackRecordingTest : public VirtualWorld {};

TEST_F(PlaybackRecordingTest, HoldsWhatPlaySendsFromItsFirstNoteOn)
{
    struct Case {
        const char* name;
        std::vector<int32_t> pitches, durations, velocities;
        int32_t channel, repeatCount;
        bool repeating;
        int32_t semitones, tempo, minVelocity, maxVelocity;
    };
    const Case cases[] = {
        {"the demo phrase, as the window plays it", Range(40, 90), Range(150, 650, 10), Range(75, 125), 0, 1, false,
         0, 100, 40, 127},
        {"tempo 125 (1000 plays 799), transposed, on channel 5", {61, 65, 120}, {1000, 10, 33}, {10, 90, 127}, 5, 0,
         false, 10, 125, 20, 100},
        {"three passes", {50, 52}, {100, 200}, {80, 80}, 0, 2, true, 0, 100, 1, 127},
        {"one slot: a rest", {0}, {300}, {0}, 0, 0, false, 0, 100, 1, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray m(nullptr);
        Set(m, c.pitches, c.durations, c.velocities);
        m.SetChannel(c.channel);
        m.Repeating = c.repeating;
        m.RepeatCount = c.repeatCount;

        // The real thing, on this test's own clock, started a while in.
        clock.Advance(5s);
        device().ClearMessages();
        const platform::Nanos start = clock.Now();
        m.OpenDevice(0);
        m.Play(c.semitones, c.tempo, c.minVelocity, c.maxVelocity);
        ASSERT_TRUE(clock.RunUntilIdle());
        const std::vector<Sent> played = Stamped(device().Messages(), start);
        const platform::Nanos end = clock.Now() - start;

        const TPlaybackRecording recording = RecordPlayback(m, c.semitones, c.tempo, c.minVelocity, c.maxVelocity);
        EXPECT_TRUE(recording.Complete);
        EXPECT_EQ(Stamped(recording.Messages), played);
        EXPECT_EQ(recording.Length, end);
        for (const auto& r : recording.Messages)
            EXPECT_EQ(r.time, r.stamp) << "due and sent at one moment";
    }
}

TEST_F(PlaybackRecordingTest, LeavesThePhraseItsDeviceAndTheRandomSourceAlone)
{
    TMidiArray m(nullptr);
    FillDemo(m);
    m.OpenDevice(0);
    int events = 0;
    m.OnPhraseStart = [&](TObject*) { ++events; };
    m.OnNoteStart = [&](TObject*, int32_t, int32_t, bool&) { ++events; };
    const Phrase before = Of(m);
    const auto handle = m.DeviceHandle;

    // The same seed gives the same shuffle, with the recording between or not.
    TMidiArray shuffled(nullptr), reference(nullptr);
    FillDemo(shuffled);
    FillDemo(reference);
    SeedRandom(11);
    const TPlaybackRecording recording = RecordPlayback(m, 0, 100, 1, 127);
    shuffled.Shuffle(true, true, 1.0f, true, true);
    SeedRandom(11);
    reference.Shuffle(true, true, 1.0f, true, true);

    EXPECT_EQ(recording.Messages.size(), 102u);
    EXPECT_EQ(Of(shuffled), Of(reference));
    EXPECT_EQ(Of(m), before);
    EXPECT_EQ(m.DeviceHandle, handle);
    EXPECT_TRUE(device().Messages().empty()) << "its own device heard nothing";
    EXPECT_EQ(events, 0);
    EXPECT_FALSE(m.Playing);
    EXPECT_EQ(m.ActiveTimers(), 0);
}

TEST_F(PlaybackRecordingTest, EndsAPlaybackStillRunningAtTheLimitWithItsNoteTurnedOff)
{
    TMidiArray m(nullptr);
    m.AddNote(61, 400, 100);
    m.AddNote(65, 400, 100);
    m.Repeating = true;
    m.RepeatCount = -1; // 2^32 passes

    const TPlaybackRecording recording = RecordPlayback(m, 0, 100, 1, 127, 1000ms);
    EXPECT_FALSE(recording.Complete);
    EXPECT_EQ(recording.Length, 1000ms);
    // 0: 61 on; 400: 61 off, 65 on; 800: 65 off, 61 on; 1000: 61 off.
    const std::vector<Sent> expected{{0, {0x90, 60, 100}},   {400, {0x80, 60, 127}}, {400, {0x90, 64, 100}},
                                     {800, {0x80, 64, 127}}, {800, {0x90, 60, 100}}, {1000, {0x80, 60, 127}}};
    EXPECT_EQ(Stamped(recording.Messages), expected);
}

TEST_F(PlaybackRecordingTest, AZeroTempoRaisesAsPlayDoes)
{
    TMidiArray m(nullptr);
    FillDemo(m);
    EXPECT_THROW(RecordPlayback(m, 0, 0, 1, 127), platform::EZeroDivide);
    EXPECT_FALSE(m.Playing);
    // The services it swapped in are gone again: this test's clock runs timers.
    m.OpenDevice(0);
    m.PlayNote(61, 100, 90);
    clock.Advance(100ms);
    EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 60, 90}, {0x80, 60, 127}}));
}

TEST_F(PlaybackRecordingTest, FollowingHandsOnWhatRecordingKeepsAndKeepsNoMessage)
{
    TMidiArray m(nullptr);
    FillDemo(m);
    m.Repeating = true;
    m.RepeatCount = 1;
    const TPlaybackRecording recorded = RecordPlayback(m, 3, 150, 1, 127);
    std::vector<Sent> handed;
    const TPlaybackRecording followed =
        FollowPlayback(m, 3, 150, 1, 127, [&](platform::Nanos stamp, const uint8_t* bytes, std::size_t length) {
            handed.push_back({Ms(stamp), Bytes(bytes, bytes + length)});
        });
    EXPECT_EQ(handed, Stamped(recorded.Messages));
    EXPECT_TRUE(followed.Messages.empty());
    EXPECT_EQ(followed.Length, recorded.Length);
    EXPECT_EQ(followed.Complete, recorded.Complete);

    // A long phrase: no block as large as the messages would need, only
    // the phrase's own.
    constexpr int32_t kNotes = 100'000;
    m.SetHigh(kNotes - 1);
    for (int32_t i = 0; i < kNotes; ++i) {
        m.Pitches[i] = 40 + i % 50;
        m.Durations[i] = 100;
        m.Velocities[i] = 90;
    }
    m.Repeating = false;
    std::size_t messages = 0;
    LargestAllocation largest;
    FollowPlayback(m, 0, 100, 1, 127, [&](platform::Nanos, const uint8_t*, std::size_t) { ++messages; });
    EXPECT_EQ(messages, 2u * kNotes);
    EXPECT_LT(largest.Bytes(), messages * sizeof(platform::RecordedMidi) / 4);
}

} // namespace
