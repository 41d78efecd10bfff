// Timing of phrase playback on Qt's real event loop, against a bare chain of
// precise timers with the same intervals, idle and with one core kept busy.
//
//   playback_timing [notes=200] [seed=1] [rounds=3]
//
// A phrase of mixed lengths (5 to 500 ms, seeded) plays through the recording
// device, which notes when each message arrived and the stamp it carried. The
// reference is one precise single-shot QTimer restarted from each of its own
// timeouts, as a plain program would time notes. Each round runs, idle and
// then with a busy process spinning on one core, the bare chain and then the
// playback, so the two share whatever else the machine is doing.
//
// For each chain: the inter-onset error (gap between the arrivals of two note
// starts minus the duration of the first, in ms) at p50, p99 and max, with
// the min (a negative one is a step shortened to make up lateness); the
// drift (last start against the schedule: first start plus the sum of the
// durations before the last); and the CPU time of the loop's thread. For the
// playback also the drift of the stamps, which should be 0. Then, per load,
// min/median/max over the rounds, against the goals: drift within 2 ms in
// every round, CPU no more than 1.5 times the bare chain's. The load average
// is printed before and after, and for each chain the longest the process
// was kept from running: a thread of its own that wakes every 2 ms reports
// its longest gap, so a late note that the machine caused shows as such.

#include "bench/BenchSupport.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "platform/MidiRecorder.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::LoadAverage;

using Onsets = std::vector<std::chrono::nanoseconds>;

double Ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double min, p50, p99, max, drift, stampDrift, cpu, stall; // milliseconds
};

// The longest gap between the wake-ups of a thread that sleeps 2 ms at a
// time: how long the machine kept this process from running.
class StallWatch {
public:
    StallWatch()
        : thread_([this] {
              auto last = std::chrono::steady_clock::now();
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  const auto now = std::chrono::steady_clock::now();
                  longest_ = std::max(longest_.load(), now - last - std::chrono::milliseconds(2));
                  last = now;
              }
          })
    {
    }
    ~StallWatch()
    {
        stop_ = true;
        thread_.join();
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;
    double LongestMs() const { return Ms(longest_.load()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::chrono::nanoseconds> longest_{std::chrono::nanoseconds(0)};
    std::thread thread_;
};

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e6;
}

// Drift of the last onset against the schedule anchored at the first.
double Drift(const Onsets& onsets, const std::vector<int32_t>& durations)
{
    std::chrono::nanoseconds ideal = onsets.front();
    for (std::size_t i = 0; i + 1 < onsets.size(); ++i)
        ideal += std::chrono::milliseconds(durations[i]);
    return Ms(onsets.back() - ideal);
}

Figures Measure(const Onsets& onsets, const Onsets& stamps, const std::vector<int32_t>& durations, double cpu)
{
    std::vector<double> errors;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        errors.push_back(Ms(onsets[i] - onsets[i - 1] - std::chrono::milliseconds(durations[i - 1])));
    std::sort(errors.begin(), errors.end());
    auto at = [&](double q) { return errors[static_cast<std::size_t>(q * static_cast<double>(errors.size() - 1))]; };
    return {errors.front(), at(0.50), at(0.99), errors.back(), Drift(onsets, durations),
            stamps.empty() ? 0.0 : Drift(stamps, durations), cpu, 0.0};
}

// Note starts of the component's playback from the recording device: when
// each arrived, and its stamp.
std::pair<Onsets, Onsets> PlayPhrase(const std::vector<int32_t>& durations)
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

    Onsets onsets, stamps;
    for (const auto& msg : devices.Device(0).Messages())
        if ((msg.bytes[0] & 0xF0) == 0x90) {
            onsets.push_back(msg.time);
            stamps.push_back(msg.stamp);
        }
    return {onsets, stamps};
}

std::pair<Onsets, Onsets> BareChain(const std::vector<int32_t>& durations)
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
    return {onsets, {}};
}

template <typename Chain>
Figures Run(Chain chain, const std::vector<int32_t>& durations)
{
    const StallWatch watch;
    const double cpu = ThreadCpuMs();
    const auto [onsets, stamps] = chain(durations);
    Figures f = Measure(onsets, stamps, durations, ThreadCpuMs() - cpu);
    f.stall = watch.LongestMs();
    return f;
}

void Print(const char* name, const Figures& f, bool stamped)
{
    std::printf("  %-9s min %8.3f  p50 %6.3f  p99 %7.3f  max %8.3f  drift %8.3f", name, f.min, f.p50, f.p99, f.max,
                f.drift);
    if (stamped)
        std::printf("  stamps %6.3f", f.stampDrift);
    std::printf("  cpu %7.1f  stall %7.1f\n", f.cpu, f.stall);
}

// A process that keeps one core busy, as `yes >/dev/null` would.
class BusyCore {
public:
    BusyCore() : pid_(fork())
    {
        if (pid_ == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
    }
    ~BusyCore()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;

private:
    pid_t pid_;
};

struct Spread {
    double min, median, max;
};

Spread Of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void PrintSpread(const char* what, const Spread& s) { std::printf("  %-28s %8.3f %8.3f %8.3f\n", what, s.min, s.median, s.max); }

} // namespace

int main(int argc, char** argv)
{
    const int notes = argc > 1 ? std::atoi(argv[1]) : 200;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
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
    std::printf("%d notes of 5..500 ms, seed %u, %.1f s per chain, %d rounds; all figures in ms\n", notes, seed,
                static_cast<double>(total) / 1000.0, rounds);
    std::printf("load average before: %s\n", LoadAverage().c_str());

    struct Load {
        const char* name;
        bool busy;
        std::vector<double> drift, bareDrift, p99, bareP99, cpuRatio, stall;
        int driftMet = 0, cpuMet = 0;
    };
    Load loads[] = {{"idle", false, {}, {}, {}, {}, {}, {}}, {"one core busy", true, {}, {}, {}, {}, {}, {}}};
    for (int round = 1; round <= rounds; ++round) {
        for (Load& load : loads) {
            std::printf("round %d, %s (load %s)\n", round, load.name, LoadAverage().c_str());
            std::fflush(stdout);
            std::vector<BusyCore> busy(load.busy ? 1 : 0);
            const Figures bare = Run(BareChain, durations);
            Print("bare", bare, false);
            const Figures ours = Run(PlayPhrase, durations);
            Print("playback", ours, true);
            load.drift.push_back(ours.drift);
            load.bareDrift.push_back(bare.drift);
            load.p99.push_back(ours.p99);
            load.bareP99.push_back(bare.p99);
            load.cpuRatio.push_back(ours.cpu / bare.cpu);
            load.stall.push_back(ours.stall);
            load.driftMet += std::abs(ours.drift) <= 2.0;
            load.cpuMet += ours.cpu <= 1.5 * bare.cpu;
        }
    }
    std::printf("load average after: %s\n", LoadAverage().c_str());
    for (const Load& load : loads) {
        std::printf("%s, over %d rounds:                min   median      max\n", load.name, rounds);
        PrintSpread("playback drift", Of(load.drift));
        PrintSpread("bare chain drift", Of(load.bareDrift));
        PrintSpread("playback p99", Of(load.p99));
        PrintSpread("bare chain p99", Of(load.bareP99));
        PrintSpread("CPU, playback / bare", Of(load.cpuRatio));
        PrintSpread("longest stall, playback", Of(load.stall));
        std::printf("  goals met in rounds: |drift| <= 2 ms %d of %d, CPU <= 1.5x bare %d of %d\n", load.driftMet,
                    rounds, load.cpuMet, rounds);
    }
    return 0;
}
