// Timing of phrase playback on Qt's real event loop, against a bare chain of
// precise timers with the same intervals.
//
//   playback_timing [notes=200] [seed=1] [rounds=1]
//
// A phrase of mixed lengths (5 to 500 ms, seeded) plays through the recording
// device, which stamps every message with the clock. The reference is one
// precise single-shot QTimer restarted from each of its own timeouts. For
// each chain it prints the inter-onset error (gap between note starts minus
// the duration of the note before, in ms) at p50, p99 and max, the min (a
// negative one is a step shortened to make up lateness), how many steps were
// off by more than 1 ms, the drift (last start against the ideal schedule:
// first start plus the sum of durations) and the CPU time the chain used; then
// our figures as ratios to the reference's. Each chain lasts as long as the
// phrase, about 50 s for 200 notes; rounds alternate the two chains.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/MidiRecorder.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

using Onsets = std::vector<std::chrono::nanoseconds>;

struct Figures {
    double min, p50, p99, max, drift, cpu; // milliseconds
    long beyond1ms;                        // steps off by more than 1 ms either way
};

double Ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

Figures Measure(const Onsets& onsets, const std::vector<int32_t>& durations, double cpu)
{
    std::vector<double> errors;
    std::chrono::nanoseconds ideal = onsets.front();
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const auto expected = std::chrono::milliseconds(durations[i - 1]);
        errors.push_back(Ms(onsets[i] - onsets[i - 1] - expected));
        ideal += expected;
    }
    std::sort(errors.begin(), errors.end());
    auto at = [&](double q) { return errors[static_cast<std::size_t>(q * static_cast<double>(errors.size() - 1))]; };
    const long beyond = std::count_if(errors.begin(), errors.end(), [](double e) { return e > 1.0 || e < -1.0; });
    return {errors.front(), at(0.50), at(0.99), errors.back(), Ms(onsets.back() - ideal), cpu, beyond};
}

// Note starts of the component's playback, from the recording device.
Onsets PlayPhrase(const std::vector<int32_t>& durations)
{
    platform::RecordingMidiDevices devices;
    platform::MidiDeviceService::Scope scope(devices);
    TMidiArray m(nullptr);
    m.OpenDevice(0);
    for (std::size_t i = 0; i < durations.size(); ++i)
        m.AddNote(40 + static_cast<int32_t>(i % 48), durations[i], 100);
    m.OnPhraseStop = [](platform::TObject*) { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); };
    m.Play(0, 100, 1, 127);
    QCoreApplication::exec();

    Onsets onsets;
    for (const auto& msg : devices.Device(0).Messages())
        if ((msg.bytes[0] & 0xF0) == 0x90)
            onsets.push_back(msg.time);
    return onsets;
}

Onsets BareChain(const std::vector<int32_t>& durations)
{
    Onsets onsets;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    auto step = [&] {
        onsets.push_back(std::chrono::steady_clock::now().time_since_epoch());
        if (onsets.size() == durations.size()) {
            QCoreApplication::quit();
            return;
        }
        timer.start(durations[onsets.size() - 1]);
    };
    QObject::connect(&timer, &QTimer::timeout, step);
    QTimer::singleShot(0, step);
    QCoreApplication::exec();
    return onsets;
}

template <typename Chain>
Figures Run(Chain chain, const std::vector<int32_t>& durations)
{
    const double cpu = CpuMs();
    const Onsets onsets = chain(durations);
    return Measure(onsets, durations, CpuMs() - cpu);
}

void Print(const char* name, const Figures& f)
{
    std::printf("%-11s min %8.3f  p50 %6.3f  p99 %6.3f  max %7.3f  >1ms %3ld  drift %7.3f  cpu %6.1f\n", name, f.min,
                f.p50, f.p99, f.max, f.beyond1ms, f.drift, f.cpu);
}

double Ratio(double ours, double reference) { return reference != 0 ? ours / reference : 0; }

} // namespace

int main(int argc, char** argv)
{
    const int notes = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    if (notes < 2 || rounds < 1) {
        std::fprintf(stderr, "usage: playback_timing [notes >= 2] [seed] [rounds >= 1]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);

    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> length(5, 500);
    std::vector<int32_t> durations(static_cast<std::size_t>(notes));
    long long total = 0;
    for (auto& d : durations)
        total += d = length(random);
    std::printf("%d notes of 5..500 ms, seed %u, %.1f s per chain; all figures in ms\n", notes, seed,
                static_cast<double>(total) / 1000.0);

    for (int round = 1; round <= rounds; ++round) {
        const Figures reference = Run(BareChain, durations);
        Print("bare QTimer", reference);
        const Figures ours = Run(PlayPhrase, durations);
        Print("playback", ours);
        std::printf("ours/bare   p50 %.2f  p99 %.2f  max %.2f  drift %.4f\n", Ratio(ours.p50, reference.p50),
                    Ratio(ours.p99, reference.p99), Ratio(ours.max, reference.max), Ratio(ours.drift, reference.drift));
    }
    return 0;
}
