// The built-in synthesizer: real FluidSynth audio rendered without an audio
// device, messages kept while the soundfont loads, and silent failure.

#include "Fixtures.h"

#include "devices/MidiFluidSynth.h"
#include "devices/MidiSystemDevices.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace testing_support;
using platform::FluidSynthPort;
using platform::SynthOptions;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);
// The idle synth is not quite 0: its effects leave noise near 1e-8.
constexpr float kSilence = 1e-6f;

// A port that sounds only through Render.
SynthOptions Offline(std::string soundfont = platform::kDefaultSoundfont)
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
    const int frames = static_cast<int>(seconds * platform::kSynthSampleRate);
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
        ASSERT_TRUE(platform::SoundfontReadable(platform::kDefaultSoundfont))
            << platform::kDefaultSoundfont << " is missing: install fluid-soundfont-gm";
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

TEST_F(SynthTest, AFailedStartDropsEveryMessageSilently)
{
    const std::string junk = ::testing::TempDir() + "not-a-soundfont.sf2";
    std::ofstream(junk) << "RIFF? no";
    SynthOptions noAudio = Offline();
    noAudio.audioDrivers = {"no-such-driver"};

    struct Case {
        const char* name;
        SynthOptions options;
    };
    const Case cases[] = {
        {"the soundfont is no soundfont", Offline(junk)},
        {"no audio output starts", noAudio},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto port = FluidSynthPort::Open(c.options);
        ASSERT_TRUE(port);
        Send(*port, {0x90, 0x3C, 0x64}); // kept until the start fails, then dropped
        EXPECT_EQ(port->WaitUntilStarted(kStartTimeout), FluidSynthPort::State::Failed);
        Send(*port, {0x90, 0x3E, 0x64});
        EXPECT_EQ(Render(*port, 0.1).peak, 0.0f);
        EXPECT_EQ(port->AudioDriver(), "");
    }
    std::remove(junk.c_str());
}

TEST_F(SynthTest, WithoutASoundfontThereIsNoPort)
{
    EXPECT_FALSE(FluidSynthPort::Open(Offline("/nonexistent/none.sf2")));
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
    }
    Send(*port, {0x80, 0x3C, 0x7F});
}

TEST(SystemDevices, NumbersWithoutADeviceAreSilentThroughTheComponent)
{
    platform::SystemDeviceOptions options;
    options.synth.soundfont = "/nonexistent/none.sf2";
    options.ports = platform::SystemMidiApi::None;
    platform::MidiSystemDevices devices(options);
    platform::MidiDeviceService::Scope scope(devices);

    EXPECT_TRUE(platform::ListMidiOutputs().empty());
    for (int32_t number : {0, 1, 7, -1}) {
        SCOPED_TRACE(number);
        TMidiArray m(nullptr);
        m.OpenDevice(number);
        EXPECT_TRUE(m.DeviceOpen);
        EXPECT_EQ(m.DeviceHandle, platform::kNullMidiOut);
        m.SetVoice(5);
        m.NoteOn(61, 100);
        m.NoteOff(61);
    }
}

TEST(SystemDevices, TheSynthesizerIsDeviceZeroWhileItsSoundfontIsThere)
{
    platform::SystemDeviceOptions options;
    options.ports = platform::SystemMidiApi::None;
    platform::MidiSystemDevices devices(options);
    const auto list = devices.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].number, 0);
    EXPECT_NE(list[0].name.find("FluidSynth"), std::string::npos);
}

} // namespace
