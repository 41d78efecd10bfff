// Figures for the built-in synthesizer: the output latency its buffer
// settings give, what opening costs the calling (window) thread, how long the
// soundfont takes to load off that thread, the memory a loaded synthesizer
// holds, and how soon device 0 gives up where there is no audio output.
//
// Usage: synth_bench [RUNS]    (each figure is the median of RUNS, default 5)

#include "devices/MidiFluidSynth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using devices::FluidSynthPort;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

const char* Name(FluidSynthPort::State s)
{
    switch (s) {
    case FluidSynthPort::State::Starting:
        return "still starting";
    case FluidSynthPort::State::Ready:
        return "ready";
    case FluidSynthPort::State::Failed:
        return "failed";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!devices::SoundfontReadable(devices::kDefaultSoundfont)) {
        std::fprintf(stderr, "no soundfont at %s (install fluid-soundfont-gm)\n", devices::kDefaultSoundfont);
        return 1;
    }

    std::printf("output latency from the buffer settings: %d frames x %d periods at %d Hz = %.2f ms"
                " (%.2f ms at 44100 Hz)\n",
                devices::kSynthPeriodSize, devices::kSynthPeriods, devices::kSynthSampleRate,
                devices::SynthOutputLatencyMs(), devices::SynthOutputLatencyMs(44100));

    devices::SynthOptions offline;
    offline.audioDrivers.clear();
    std::vector<double> open, load, rss;
    for (int i = 0; i < runs; ++i) {
        const long before = StatusKb("VmRSS");
        const auto t0 = Clock::now();
        auto port = FluidSynthPort::Open(offline);
        const auto t1 = Clock::now();
        const auto state = port->WaitUntilStarted(std::chrono::seconds(60));
        const auto t2 = Clock::now();
        if (state != FluidSynthPort::State::Ready) {
            std::fprintf(stderr, "the synthesizer did not start: %s\n", Name(state));
            return 1;
        }
        const uint8_t note[3] = {0x90, 0x3C, 0x64};
        port->Send(note, 3, platform::Nanos(0)); // piano samples, already in since the load selects program 0
        open.push_back(Ms(t1 - t0));
        load.push_back(Ms(t2 - t0));
        rss.push_back(double(StatusKb("VmRSS") - before) / 1024.0);
    }
    std::printf("Open() on the calling thread:              %8.3f ms (median of %d)\n", Median(open), runs);
    std::printf("Open() to soundfont loaded, off that thread: %6.1f ms\n", Median(load));
    // The first run only: later ones reuse the heap the first one gave back.
    std::printf("resident memory of a loaded synthesizer:   %8.1f MB\n", rss.front());

    // Device 0 as the program opens it, with this machine's audio outputs.
    std::vector<double> settle;
    FluidSynthPort::State last = FluidSynthPort::State::Starting;
    std::string driver;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        auto port = FluidSynthPort::Open();
        last = port->WaitUntilStarted(std::chrono::seconds(60));
        settle.push_back(Ms(Clock::now() - t0));
        driver = port->AudioDriver();
    }
    std::printf("device 0 with this machine's audio:        %8.1f ms to %s%s%s\n", Median(settle), Name(last),
                driver.empty() ? "" : " on ", driver.c_str());
    std::printf("peak resident memory of this process:      %8.1f MB\n", StatusKb("VmHWM") / 1024.0);
    return 0;
}
