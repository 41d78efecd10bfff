// Several lines played together (TMidiEnsemble): every line from one start,
// each as exactly timed as its phrase alone, on a clock that is late as a
// busy loop is and on devices that take messages ahead; repeats that stay
// together; and Stop, a device changed or the ensemble destroyed mid-way
// leaving nothing sounding.

#include "ClockModes.h"
#include "Fixtures.h"

#include "phrase/PlaybackRecording.h"
#include "phrase/TempoScaling.h"

#include <map>

using namespace testing_support;

namespace {

long long Ms(platform::Nanos t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

// Note-ons and note-offs still open at the end, by channel and key.
int Hanging(const std::vector<platform::RecordedMidi>& messages)
{
    std::map<std::pair<int, int>, int> sounding;
    for (const auto& m : messages) {
        const std::pair<int, int> key{m.bytes[0] & 0x0F, m.bytes.size() > 1 ? m.bytes[1] : 0};
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes.size() > 2 && m.bytes[2] != 0)
            ++sounding[key];
        else if ((m.bytes[0] & 0xF0) == 0x80 && sounding[key] > 0)
            --sounding[key];
    }
    int count = 0;
    for (const auto& [key, n] : sounding)
        count += n;
    return count;
}

struct LineShape {
    int32_t channel, program;
    std::vector<int32_t> pitches, durations; // pitch 0 a rest
};

// A melody with a rest, a bass that ends early (the ensemble pads it), and
// a line of quick notes whose moments a tempo scaled note by note would
// lose. No key sounds in two lines.
const std::vector<LineShape> kLines = {
    {0, 73, {73, 75, 0, 78}, {333, 333, 334, 1000}},
    {1, 32, {37, 44}, {1000, 500}},
    {1, 32, {49, 51, 53, 54, 56, 58, 60, 61, 63}, {111, 111, 111, 111, 112, 111, 111, 111, 111}},
};

void Fill(TMidiEnsemble& e, const std::vector<LineShape>& shapes)
{
    for (const LineShape& shape : shapes) {
        TMidiArray& line = e.AddLine();
        const auto count = static_cast<int32_t>(shape.pitches.size());
        line.SetHigh(std::max(count - 1, 1));
        line.HighIndex = count - 1;
        for (int32_t i = 0; i < count; ++i) {
            line.Pitches[i] = shape.pitches[static_cast<std::size_t>(i)];
            line.Durations[i] = shape.durations[static_cast<std::size_t>(i)];
            line.Velocities[i] = shape.pitches[static_cast<std::size_t>(i)] > 0 ? 90 : 0;
        }
        line.SetChannel(shape.channel);
        line.SetVoice(shape.program);
    }
}

// The moments a line's slots start at `tempo`, and where it ends: each
// moment of the line, not each duration, scaled by the tempo rule.
std::vector<long long> Moments(const std::vector<int32_t>& durations, int32_t tempo)
{
    const long double factor = (1.0L / tempo) * 100.0L;
    std::vector<long long> out{0};
    long long sum = 0;
    for (const int32_t d : durations)
        out.push_back(static_cast<long long>(factor * static_cast<long double>(sum += d)));
    return out;
}

class EnsembleTest : public VirtualWorld {};

TEST_F(EnsembleTest, EveryLineKeepsItsMomentsFromOneStartAtAnyTempo)
{
    for (const int32_t tempo : {100, 125, 37}) {
        SCOPED_TRACE("tempo " + std::to_string(tempo));
        TMidiEnsemble e(nullptr);
        Fill(e, kLines);
        e.Repeating = true;
        e.RepeatCount = 1; // two passes
        const TPlaybackRecording played = RecordPlayback(e, 0, tempo, 1, 127);
        ASSERT_TRUE(played.Complete);
        // The programs first, one a channel, then the notes.
        ASSERT_GE(played.Messages.size(), 2u);
        EXPECT_EQ(played.Messages[0].bytes, (Bytes{0xC0, 73}));
        EXPECT_EQ(played.Messages[1].bytes, (Bytes{0xC1, 32}));
        // Each line's note-ons where its moments put them, in both passes,
        // the second from where the longest line's first pass ends.
        const long long pass = Moments(kLines[0].durations, tempo).back();
        std::map<int, std::vector<long long>> onsets; // by key
        for (const auto& m : played.Messages)
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[1] < 128)
                onsets[m.bytes[1]].push_back(Ms(m.stamp));
        for (const LineShape& line : kLines) {
            const std::vector<long long> at = Moments(line.durations, tempo);
            for (std::size_t i = 0; i < line.pitches.size(); ++i) {
                if (line.pitches[i] == 0)
                    continue;
                SCOPED_TRACE("key " + std::to_string(line.pitches[i] - 1));
                EXPECT_EQ(onsets[line.pitches[i] - 1], (std::vector<long long>{at[i], pass + at[i]}));
            }
        }
        EXPECT_EQ(Ms(played.Length), 2 * pass);
        EXPECT_EQ(Hanging(played.Messages), 0);
    }
}

TEST_F(EnsembleTest, ALineSoundsAsItsPhraseAloneAtTempo100)
{
    TMidiEnsemble e(nullptr);
    Fill(e, {kLines[2]});
    TMidiArray alone(nullptr);
    alone.Clear();
    for (std::size_t i = 0; i < kLines[2].pitches.size(); ++i)
        alone.AddNote(kLines[2].pitches[i], kLines[2].durations[i], 90);
    alone.SetChannel(1);
    const TPlaybackRecording together = RecordPlayback(e, 3, 100, 20, 100);
    const TPlaybackRecording single = RecordPlayback(alone, 3, 100, 20, 100);
    ASSERT_EQ(together.Messages.size(), single.Messages.size() + 1); // its program change
    for (std::size_t i = 0; i < single.Messages.size(); ++i) {
        EXPECT_EQ(together.Messages[i + 1].bytes, single.Messages[i].bytes) << i;
        EXPECT_EQ(together.Messages[i + 1].stamp, single.Messages[i].stamp) << i;
    }
    EXPECT_EQ(together.Length, single.Length);
}

TEST_F(EnsembleTest, PlayedDurationsKeepTheFloorAndTheLongestLine)
{
    TMidiEnsemble e(nullptr);
    Fill(e, {{0, 0, {61, 62, 63, 64}, {2, 2, 2, 30}}, {0, 0, {70}, {39}}, {0, 0, {71}, {31}}});
    // No slot under 5 ms, the slots after a short one giving it their time;
    // a line shorter than the longest by less than 5 ms ends on a longer
    // last slot, and by more, on a rest.
    EXPECT_EQ(e.PlayedDurations(0, 100), (std::vector<int32_t>{5, 5, 5, 24}));
    EXPECT_EQ(e.PlayedDurations(1, 100), (std::vector<int32_t>{39}));
    EXPECT_EQ(e.PlayedDurations(2, 100), (std::vector<int32_t>{31, 8}));
    EXPECT_THROW(e.PlayedDurations(3, 100), std::out_of_range);
    EXPECT_THROW(e.PlayedDurations(0, 0), platform::EZeroDivide);
    e.OpenDevice(0);
    EXPECT_THROW(e.Play(0, 0, 1, 127), platform::EZeroDivide);
    EXPECT_TRUE(device().Messages().empty()) << "nothing sent before the refusal";
}

TEST_F(EnsembleTest, ATranspositionMovesTheNotesAndLeavesTheRests)
{
    TMidiEnsemble e(nullptr);
    Fill(e, {{0, 0, {1, 0, 127, 128}, {100, 100, 100, 100}}});
    std::vector<Bytes> ons;
    for (const int32_t semitones : {-5, 5}) {
        SCOPED_TRACE(semitones);
        const TPlaybackRecording played = RecordPlayback(e, semitones, 100, 1, 127);
        ons.clear();
        for (const auto& m : played.Messages)
            if ((m.bytes[0] & 0xF0) == 0x90)
                ons.push_back(m.bytes);
        // Held to MIDI notes 0..126 as a phrase's playback holds them; the
        // rest stays the message no device sounds.
        const std::vector<Bytes> down{{0x90, 0, 90}, {0x90, 0xFF, 0}, {0x90, 121, 90}, {0x90, 122, 90}};
        const std::vector<Bytes> up{{0x90, 5, 90}, {0x90, 0xFF, 0}, {0x90, 126, 90}, {0x90, 126, 90}};
        EXPECT_EQ(ons, semitones < 0 ? down : up);
    }
}

// On a loop that is late and devices that take messages ahead, and with
// every edit that ends what sounds: each message at its moment, nothing left
// sounding.
class EnsembleOnClocks : public VirtualWorld, public ::testing::WithParamInterface<ClockMode> {};

TEST_P(EnsembleOnClocks, EndingMidWayLeavesNothingSounding)
{
    UseClockMode(clock, GetParam());
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<TMidiEnsemble>&)> act; // at 500 ms
        bool ends;                                                 // by itself, afterwards
    };
    const Case cases[] = {
        {"to the end", nullptr, true},
        {"Stop", [](std::unique_ptr<TMidiEnsemble>& e) { e->Stop(); }, false},
        {"destroyed", [](std::unique_ptr<TMidiEnsemble>& e) { e.reset(); }, false},
        {"another device", [](std::unique_ptr<TMidiEnsemble>& e) { e->OpenDevice(1); }, true},
        {"played again", [](std::unique_ptr<TMidiEnsemble>& e) { e->Play(0, 100, 1, 127); }, true},
    };
    for (const bool ahead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ahead ? ", handed over ahead" : ""));
            for (int d = 0; d < 2; ++d) {
                devices.Device(d).ClearMessages();
                if (ahead)
                    devices.Device(d).QueueAhead(10ms);
            }
            const platform::Nanos origin = clock.Now();
            auto e = std::make_unique<TMidiEnsemble>(nullptr);
            Fill(*e, kLines);
            e->Lookahead = ahead ? 30 : 0;
            int stops = 0;
            e->OnPhraseStop = [&](TObject*) { ++stops; };
            e->OpenDevice(0);
            e->Play(0, 100, 1, 127);
            if (c.act) {
                clock.AdvanceTo(origin + 500ms);
                c.act(e);
            }
            EXPECT_TRUE(clock.RunUntilIdle());
            e.reset();
            EXPECT_EQ(clock.Armed(), 0u);
            for (int d = 0; d < 2; ++d)
                EXPECT_EQ(Hanging(devices.Device(d).Messages()), 0) << "device " << d;
            EXPECT_EQ(stops, c.ends ? 1 : 0) << "once, when every line has ended by itself";
            // Every note-on of device 0 at a moment of its line, the
            // shorter lines ending on a rest as long as the longest.
            if (c.act == nullptr) {
                std::vector<long long> stamps;
                for (const auto& m : devices.Device(0).Messages())
                    if ((m.bytes[0] & 0xF0) == 0x90)
                        stamps.push_back(Ms(m.stamp - origin));
                std::sort(stamps.begin(), stamps.end());
                std::vector<long long> expected;
                for (const LineShape& line : kLines) {
                    const auto at = Moments(line.durations, 100);
                    expected.insert(expected.end(), at.begin(), at.end() - 1);
                    if (at.back() < 2000)
                        expected.push_back(at.back());
                }
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(stamps, expected);
            }
        }
    }
    EXPECT_TRUE(reported.empty());
}
RSD_ON_BOTH_CLOCKS(EnsembleOnClocks);

TEST_F(EnsembleTest, EventsNameTheLineAndAHandlerMayEndTheEnsemble)
{
    auto e = std::make_unique<TMidiEnsemble>(nullptr);
    Fill(*e, {kLines[0], kLines[1]});
    std::vector<std::string> events;
    e->OnPhraseStart = [&](TObject*) { events.push_back("start"); };
    e->OnNoteStart = [&](TObject* sender, int32_t line, int32_t index, int32_t pitch) {
        EXPECT_EQ(sender, e.get());
        events.push_back(std::to_string(Ms(clock.Now())) + " " + std::to_string(line) + ":" + std::to_string(index) +
                         " " + std::to_string(pitch));
        if (line == 1 && index == 1)
            e.reset(); // from inside its own line's tick
    };
    e->OpenDevice(0);
    e->Play(2, 100, 1, 127);
    EXPECT_TRUE(clock.RunUntilIdle());
    // Of two ticks due at once, the one booked first rings first.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "0 0:0 75", "0 1:0 39", "333 0:1 77", "666 0:2 0",
                                                "1000 1:1 46"}));
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(Hanging(device().Messages()), 0);
    EXPECT_EQ(clock.Armed(), 0u);
}

} // namespace
