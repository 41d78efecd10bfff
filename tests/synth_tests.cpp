// The built-in synthesizer: real FluidSynth audio rendered without an audio
// device, messages kept while the soundfont loads, and silent failure.

#include "Fixtures.h"

#include "devices/MidiFluidSynth.h"
#include "devices/MidiSystemDevices.h"
#include "devices/SynthRender.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace testing_support;
using devices::FluidSynthPort;
using devices::SynthOptions;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);
// The idle synth is not quite 0: its effects leave noise near 1e-8.
constexpr float kSilence = 1e-6f;

// A port that sounds only through Render.
SynthOptions Offline(std::string soundfont = devices::kDefaultSoundfont)
{
    SynthOptions options;
    options.soundfont = std::move(soundfont);
    options.audioDrivers.clear();
    return options;
}

void Send(FluidSynthPort& port, Bytes bytes) { port.Send(bytes.data(), bytes.size(), platform::ClockService::Current().Now()); }

// Peak and root-mean-square level of both channels over `seconds` of audio.
struct Level {
    float peak = 0;
    double rms = 0;
};

Level Render(FluidSynthPort& port, double seconds, std::vector<float>* keep = nullptr)
{
    const int frames = static_cast<int>(seconds * devices::kSynthSampleRate);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    port.Render(left.data(), right.data(), frames);
    Level level;
    double sum = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        level.peak = std::max({level.peak, std::fabs(left[i]), std::fabs(right[i])});
        sum += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    level.rms = std::sqrt(sum / (2.0 * frames));
    if (keep)
        keep->insert(keep->end(), left.begin(), left.end());
    return level;
}

class SynthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devices::SoundfontReadable(devices::kDefaultSoundfont))
            << devices::kDefaultSoundfont << " is missing: install fluid-soundfont-gm";
    }

    // A started offline port, with `early` sent before the soundfont was in.
    std::unique_ptr<FluidSynthPort> Started(const std::vector<Bytes>& early)
    {
        auto port = FluidSynthPort::Open(Offline());
        EXPECT_TRUE(port);
        if (!port)
            return nullptr;
        for (const Bytes& m : early)
            Send(*port, m);
        EXPECT_EQ(port->WaitUntilStarted(kStartTimeout), FluidSynthPort::State::Ready);
        return port;
    }
};

TEST_F(SynthTest, ANoteSoundsUntilItsNoteOffThenDecaysToSilence)
{
    // A church organ (program 19) sounds as long as it is held, so the
    // silence can only come from the note-off. Both messages are sent at
    // once, while the soundfont is still loading: they are kept, in order.
    const std::vector<Bytes> organNote{{0xC0, 19}, {0x90, 0x3C, 0x64}};
    auto held = Started(organNote);
    auto released = Started(organNote);
    ASSERT_TRUE(held && released);
    const Level sounding = Render(*released, 0.5);
    EXPECT_GT(sounding.rms, 0.01) << "peak " << sounding.peak;
    Render(*held, 0.5);

    Send(*released, {0x80, 0x3C, 0x7F});
    Render(*released, 4.0); // release and reverb tail
    Render(*held, 4.0);
    const Level after = Render(*released, 0.2);
    EXPECT_LT(after.peak, kSilence) << "rms while sounding " << sounding.rms;
    EXPECT_GT(Render(*held, 0.2).rms, sounding.rms / 2);
}

TEST_F(SynthTest, AProgramChangeChangesTheSound)
{
    // Each port starts from the same state, so the same messages give the
    // same samples; the program change must make the difference.
    const Bytes noteOn{0x90, 0x3C, 0x64};
    std::vector<float> piano, pianoAgain, organ;
    auto a = Started({noteOn});
    auto b = Started({noteOn});
    auto c = Started({{0xC0, 19}, noteOn}); // church organ, before the note, in order
    ASSERT_TRUE(a && b && c);
    Render(*a, 0.5, &piano);
    Render(*b, 0.5, &pianoAgain);
    Render(*c, 0.5, &organ);

    auto relativeDifference = [](const std::vector<float>& x, const std::vector<float>& y) {
        double diff = 0, energy = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            diff += (double(x[i]) - y[i]) * (double(x[i]) - y[i]);
            energy += double(x[i]) * x[i];
        }
        return diff / energy;
    };
    EXPECT_LT(relativeDifference(piano, pianoAgain), 1e-6);
    EXPECT_GT(relativeDifference(piano, organ), 0.5);
    EXPECT_GT(Render(*c, 0.2).rms, 0.01);
}

TEST_F(SynthTest, EveryChannelSoundsWithoutAProgramChangeFirst)
{
    // Presets are chosen per channel on first use; each must still sound as
    // after a reset: piano, and the drum kit on channel 9.
    struct Case {
        const char* name;
        Bytes noteOn;
    };
    const Case cases[] = {
        {"channel 0, chosen while loading", {0x90, 0x3C, 0x64}},
        {"channel 3, chosen on its first note", {0x93, 0x3C, 0x64}},
        {"channel 9, the drum kit (snare)", {0x99, 38, 0x64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = Started({});
        ASSERT_TRUE(port);
        Send(*port, c.noteOn);
        EXPECT_GT(Render(*port, 0.3).rms, 0.005);
    }
}

TEST_F(SynthTest, MalformedAndSystemMessagesAreDropped)
{
    auto port = Started({});
    ASSERT_TRUE(port);
    Send(*port, {0x90, 0x80, 0x64}); // pitch 129 runs into bit 7
    Send(*port, {0x90, 0x3C, 0xC8}); // velocity 200
    Send(*port, {0xF8});             // clock: nothing to do
    EXPECT_LT(Render(*port, 0.3).peak, kSilence);
}

TEST_F(SynthTest, AFailedStartDropsEveryMessageAndSaysWhy)
{
    const std::string junk = ::testing::TempDir() + "not-a-soundfont.sf2";
    std::ofstream(junk) << "RIFF? no";
    SynthOptions noAudio = Offline();
    noAudio.audioDrivers = {"no-such-driver"};

    struct Case {
        const char* name;
        SynthOptions options;
        std::vector<std::string> problemNames;
    };
    const Case cases[] = {
        {"no file at the path", Offline("/nonexistent/none.sf2"),
         {"No soundfont at /nonexistent/none.sf2", "fluid-soundfont-gm"}},
        {"the file is no soundfont", Offline(junk), {junk, "no SoundFont 2 file"}},
        {"no audio output starts", noAudio, {"No audio output", "pipewire-audio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = FluidSynthPort::Open(c.options);
        ASSERT_TRUE(port) << "even a port that cannot sound is a port, so that it can say why";
        Send(*port, {0x90, 0x3C, 0x64}); // kept until the start fails, then dropped
        EXPECT_EQ(port->WaitUntilStarted(kStartTimeout), FluidSynthPort::State::Failed);
        EXPECT_TRUE(port->Ready()) << "a Play has nothing to wait for";
        Send(*port, {0x90, 0x3E, 0x64});
        EXPECT_EQ(Render(*port, 0.1).peak, 0.0f);
        EXPECT_EQ(port->AudioDriver(), "");
        const std::string problem = port->Problem();
        for (const std::string& name : c.problemNames)
            EXPECT_NE(problem.find(name), std::string::npos) << problem;
        ASSERT_FALSE(problem.empty());
        EXPECT_EQ(problem.back(), '.') << "one sentence";
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
    std::remove(junk.c_str());
}

TEST_F(SynthTest, APortThatSoundsHasNoProblem)
{
    auto port = Started({});
    ASSERT_TRUE(port);
    EXPECT_EQ(port->Problem(), "");
    EXPECT_TRUE(port->Ready());
}

TEST_F(SynthTest, ClosingWhileStartingStopsEverything)
{
    // The destructor joins the start-up thread wherever it is: before, during
    // or after the soundfont load. Leaks or a stuck thread show up here.
    for (int i = 0; i < 5; ++i) {
        auto port = FluidSynthPort::Open(Offline());
        ASSERT_TRUE(port);
        Send(*port, {0x90, 0x3C, 0x64});
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
    }
}

TEST_F(SynthTest, TheRealDeviceZeroSettlesWithoutHanging)
{
    // With a sound server or card it is Ready; without one (CI) it fails, and
    // it must then fail rather than wait on a server that is not there.
    auto port = FluidSynthPort::Open();
    ASSERT_TRUE(port);
    Send(*port, {0x90, 0x3C, 0x64});
    const auto state = port->WaitUntilStarted(kStartTimeout);
    EXPECT_NE(state, FluidSynthPort::State::Starting);
    if (state == FluidSynthPort::State::Ready) {
        EXPECT_NE(port->AudioDriver(), "");
        EXPECT_EQ(port->Problem(), "");
    } else {
        EXPECT_NE(port->Problem(), "") << "a device 0 that cannot sound says why";
    }
    Send(*port, {0x80, 0x3C, 0x7F});
}

// The first frame at which `with` differs from `without`; -1 when none does.
long FirstDifference(const std::vector<float>& with, const std::vector<float>& without)
{
    for (std::size_t i = 0; i < with.size(); ++i)
        if (std::fabs(with[i] - without[i]) > 1e-7f)
            return static_cast<long>(i);
    return -1;
}

devices::TimedMessage At(platform::Nanos due, Bytes bytes)
{
    devices::TimedMessage m{due, {}, static_cast<uint8_t>(bytes.size())};
    std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
    return m;
}

TEST_F(SynthTest, RenderingPutsEachMessageAtItsSamplePosition)
{
    // A snare under a held organ chord: the snare's onset is where the two
    // renderings first differ. FluidSynth starts a voice at its next 64-frame
    // block, so the onset is the first multiple of 64 at or after the frame.
    const std::vector<devices::TimedMessage> bed{At(0ns, {0xC0, 19}), At(0ns, {0x90, 48, 90}),
                                                  At(0ns, {0x99, 42, 40})};
    struct Case {
        const char* name;
        platform::Nanos at;
        long onset; // frame at 48 kHz
    };
    const Case cases[] = {
        {"on a block boundary (frame 4800)", 100ms, 4800},
        {"one frame after a boundary", 100ms + 20834ns, 4864},
        {"the last frame of a block", 100ms + 63 * 20833ns, 4864},
        {"between two frames (4800.5)", 100ms + 10417ns, 4864},
        {"late in the stream (frame 96000)", 2s, 96000},
    };
    const auto without = devices::RenderMessages(bed, 2100ms);
    ASSERT_EQ(without.problem, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto messages = bed;
        messages.push_back(At(c.at, {0x99, 38, 127}));
        const auto with = devices::RenderMessages(messages, 2100ms);
        ASSERT_EQ(with.left.size(), size_t(2100 * 48));
        // The first few frames of a drum sample are near zero.
        const long onset = FirstDifference(with.left, without.left);
        EXPECT_GE(onset, c.onset);
        EXPECT_LT(onset, c.onset + 8);
    }
}

TEST_F(SynthTest, RenderingTakesMessagesInTimeOrderAndSaysWhyItCannot)
{
    // Given out of order, a note-off before its note-on in time: silence at the end.
    const auto audio = devices::RenderMessages({At(300ms, {0x80, 60, 0}), At(10ms, {0x90, 60, 100})}, 4s);
    ASSERT_EQ(audio.problem, "");
    float tail = 0;
    for (std::size_t i = audio.left.size() - 4800; i < audio.left.size(); ++i)
        tail = std::max(tail, std::fabs(audio.left[i]));
    EXPECT_LT(tail, kSilence);

    devices::RenderOptions missing;
    missing.soundfont = "/nonexistent/none.sf2";
    const auto none = devices::RenderMessages({At(0ns, {0x90, 60, 100})}, 1s, missing);
    EXPECT_TRUE(none.left.empty());
    EXPECT_NE(none.problem.find("fluid-soundfont-gm"), std::string::npos);
}

uint32_t LE(const std::string& bytes, std::size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

TEST_F(SynthTest, AWavFileHoldsTheRenderingAsSixteenBitStereo)
{
    const std::vector<devices::TimedMessage> messages{At(10ms, {0x90, 60, 110}), At(200ms, {0x80, 60, 0})};
    std::string wav;
    std::vector<std::size_t> pieces;
    const auto write = [&](const void* data, std::size_t size) {
        wav.append(static_cast<const char*>(data), size);
        pieces.push_back(size);
    };
    ASSERT_EQ(devices::RenderWav(messages, 300ms, {}, write), "");
    const auto audio = devices::RenderMessages(messages, 300ms);
    const std::size_t frames = 300 * 48;
    ASSERT_EQ(audio.left.size(), frames);

    ASSERT_EQ(wav.size(), 44 + 4 * frames);
    EXPECT_EQ(pieces.front(), 44u) << "the header first, whole";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(LE(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(LE(wav, 16, 4), 16u);
    EXPECT_EQ(LE(wav, 20, 2), 1u) << "integer PCM";
    EXPECT_EQ(LE(wav, 22, 2), 2u) << "channels";
    EXPECT_EQ(LE(wav, 24, 4), 48000u);
    EXPECT_EQ(LE(wav, 28, 4), 48000u * 4) << "bytes per second";
    EXPECT_EQ(LE(wav, 32, 2), 4u) << "bytes per frame";
    EXPECT_EQ(LE(wav, 34, 2), 16u) << "bits per sample";
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(LE(wav, 40, 4), 4 * frames);
    // The same samples, left then right, rounded to the nearest of 32767 steps.
    float peak = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto left = static_cast<int16_t>(LE(wav, 44 + 4 * i, 2));
        const auto right = static_cast<int16_t>(LE(wav, 46 + 4 * i, 2));
        ASSERT_NEAR(left, audio.left[i] * 32767.0f, 0.5f) << "frame " << i;
        ASSERT_NEAR(right, audio.right[i] * 32767.0f, 0.5f) << "frame " << i;
        peak = std::max(peak, std::fabs(audio.left[i]));
    }
    EXPECT_GT(peak, 0.01f) << "the note sounds";
}

TEST_F(SynthTest, AWavFileIsNotBegunWhenItCannotBeWhole)
{
    const std::vector<devices::TimedMessage> note{At(0ns, {0x90, 60, 100})};
    bool written = false;
    const auto write = [&](const void*, std::size_t) { written = true; };
    devices::RenderOptions missing;
    missing.soundfont = "/nonexistent/none.sf2";
    EXPECT_NE(devices::RenderWav(note, 1s, missing, write).find("No soundfont at /nonexistent/none.sf2"),
              std::string::npos);
    // Past what the 32-bit sizes of a WAV file count: 2^32 bytes at 4 a frame.
    const auto longest = platform::Nanos(int64_t((4294967295.0 - 36) / 4 / 48000 * 1e9));
    EXPECT_NE(devices::RenderWav(note, longest + 1ms, {}, write).find("WAV file holds at most 6 h 12 min"),
              std::string::npos);
    EXPECT_FALSE(written);
}

TEST_F(SynthTest, ThePortPlacesMessagesByTheirStampsAndCountsTheLateOnes)
{
    auto port = Started({});
    ASSERT_TRUE(port);
    // Two organ notes 200 ms apart by their stamps, both sent now and
    // rendered in one go: 200 ms apart in the audio, not together. The first
    // is short, and there is no reverb or chorus, so the second starts from
    // silence.
    const auto send = [&](Bytes bytes, platform::Nanos stamp) { port->Send(bytes.data(), bytes.size(), stamp); };
    send({0xC0, 16}, devices::SteadyNow()); // reads the organ's samples, here
    send({0xB0, 91, 0}, devices::SteadyNow());
    send({0xB0, 93, 0}, devices::SteadyNow());
    const platform::Nanos now = devices::SteadyNow();
    send({0x90, 60, 100}, now + 50ms);
    send({0x80, 60, 0}, now + 60ms);
    send({0x90, 60, 100}, now + 250ms);
    std::vector<float> audio;
    Render(*port, 0.5, &audio);
    // An onset: sounding after 10 ms of near silence.
    std::vector<long> onsets;
    long quiet = 480;
    bool armed = true;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const float level = std::fabs(audio[i]);
        if (level < 1e-3f) {
            armed = armed || ++quiet >= 480;
        } else {
            quiet = 0;
            if (armed && level > 1e-2f) {
                onsets.push_back(long(i));
                armed = false;
            }
        }
    }
    ASSERT_EQ(onsets.size(), 2u);
    EXPECT_NEAR(onsets[1] - onsets[0], 9600, 64);
    const uint64_t lateBefore = port->Counts().late; // the set-up, perhaps: it was due at once

    // A message stamped a second ago sounds at once, and is counted.
    send({0x90, 64, 100}, devices::SteadyNow() - 1s);
    Render(*port, 0.01);
    const auto counts = port->Counts();
    EXPECT_EQ(counts.delivered, 7u);
    EXPECT_EQ(counts.late, lateBefore + 1);
    EXPECT_GE(counts.worstLateness, 1s - port->Latency());
    EXPECT_LT(counts.worstLateness, 2s);
}

TEST(SystemDevices, NumbersWithoutADeviceAreSilentThroughTheComponent)
{
    devices::SystemDeviceOptions options;
    options.synth.soundfont = "/nonexistent/none.sf2";
    options.ports = devices::SystemMidiApi::None;
    devices::MidiSystemDevices devices(options);
    platform::MidiDeviceService::Scope scope(devices);

    EXPECT_TRUE(platform::ListMidiOutputs().empty()) << "a synthesizer without its soundfont is not offered";
    for (int32_t number : {0, 1, 7, -1}) {
        SCOPED_TRACE(number);
        TMidiArray m(nullptr);
        m.OpenDevice(number);
        EXPECT_TRUE(m.DeviceOpen);
        if (number == 0) {
            // Opened all the same, so that the window can say why it is silent.
            EXPECT_NE(platform::MidiOutProblem(m.DeviceHandle).find("No soundfont at /nonexistent/none.sf2"),
                      std::string::npos);
        } else {
            EXPECT_EQ(m.DeviceHandle, platform::kNullMidiOut);
        }
        m.SetVoice(5);
        m.NoteOn(61, 100);
        m.NoteOff(61);
    }
}

TEST(SystemDevices, TheSynthesizerIsDeviceZeroWhileItsSoundfontIsThere)
{
    devices::SystemDeviceOptions options;
    options.ports = devices::SystemMidiApi::None;
    devices::MidiSystemDevices devices(options);
    const auto list = devices.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].number, 0);
    EXPECT_NE(list[0].name.find("FluidSynth"), std::string::npos);
}

TEST(SystemDevices, ASynthesizerStartedAheadIsTakenByDeviceZeroOrClosedByAnother)
{
    devices::SystemDeviceOptions options;
    options.ports = devices::SystemMidiApi::None;
    options.synth.audioDrivers = {};
    devices::MidiSystemDevices devices(options);
    devices.StartSynthesizer();
    auto* early = dynamic_cast<FluidSynthPort*>(devices.Open(0).release());
    ASSERT_NE(early, nullptr);
    const std::unique_ptr<FluidSynthPort> owned(early);
    // Already on its way: it is ready without another start-up.
    EXPECT_EQ(early->WaitUntilStarted(kStartTimeout), FluidSynthPort::State::Ready);
    EXPECT_TRUE(early->Ready());
    const auto next = devices.Open(0);
    ASSERT_TRUE(next);
    EXPECT_NE(next.get(), early) << "taken once; later opens start their own";

    // Another output chosen first: the early one is not kept running for nothing.
    devices.StartSynthesizer();
    EXPECT_TRUE(devices.Starting());
    EXPECT_EQ(devices.Open(7), nullptr);
    EXPECT_FALSE(devices.Starting());
}

} // namespace
