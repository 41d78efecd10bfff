// A very long phrase (10^8 notes by default): SetHigh, Play's copy, the
// demo's Shuffle and SaveToFile, each as a ratio to a plain anchor timed in
// the same round just before it: a memcpy of the phrase's bytes (three arrays
// of 32-bit values) into freshly allocated memory, page faults included. For
// SaveToFile a second anchor writes those bytes to a file with write() and
// fsync(), as a save must. Rounds interleave anchor and operation; the
// figures are min / median / max over the rounds, with the load average.
//
//   large_phrase_bench [notes=100000000] [rounds=3] [operation ...]
//
// operations: sethigh play shuffle save (all by default). The file is written
// in the current directory and removed afterwards.

#include "bench/BenchSupport.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::LoadAverage;
using bench::Seconds;

// The demo's pattern, repeated: pitches 40..90, durations 150..650,
// velocities 75..125.
void Fill(TMidiArray& m, int32_t notes)
{
    m.SetHigh(notes - 1);
    int32_t* p = m.Pitches.Data();
    int32_t* d = m.Durations.Data();
    int32_t* v = m.Velocities.Data();
    for (int32_t i = 0; i < notes; ++i) {
        p[i] = 40 + i % 51;
        d[i] = 150 + 10 * (i % 51);
        v[i] = 75 + i % 51;
    }
}

double CopyAnchor(const TMidiArray& m)
{
    const std::size_t bytes = static_cast<std::size_t>(m.HighIndex + 1) * sizeof(int32_t);
    std::unique_ptr<char[]> out[3];
    const double s = Seconds([&] {
        const TIntArray* arrays[] = {&m.Pitches, &m.Durations, &m.Velocities};
        for (int k = 0; k < 3; ++k) {
            out[k].reset(new char[bytes]);
            std::memcpy(out[k].get(), arrays[k]->Data(), bytes);
        }
    });
    return s;
}

double WriteAnchor(const TMidiArray& m, const std::string& path)
{
    const std::size_t bytes = static_cast<std::size_t>(m.HighIndex + 1) * sizeof(int32_t);
    const double s = Seconds([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            std::abort();
        for (const TIntArray* a : {&m.Pitches, &m.Durations, &m.Velocities}) {
            const char* p = reinterpret_cast<const char*>(a->Data());
            std::size_t left = bytes;
            while (left > 0) {
                const ssize_t n = ::write(fd, p, left);
                if (n <= 0)
                    std::abort();
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        ::fsync(fd);
        ::close(fd);
    });
    ::unlink(path.c_str());
    return s;
}

struct Figures {
    std::vector<double> seconds, ratio, writeRatio;
};

void Print(const char* name, std::vector<double> v, const char* unit)
{
    std::sort(v.begin(), v.end());
    std::printf("  %-22s min %8.3f  median %8.3f  max %8.3f %s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
}

} // namespace

int main(int argc, char* argv[])
{
    const int32_t notes = argc > 1 ? std::atoi(argv[1]) : 100'000'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<std::string> operations;
    for (int i = 3; i < argc; ++i)
        operations.emplace_back(argv[i]);
    if (operations.empty())
        operations = {"sethigh", "play", "shuffle", "save"};

    // Playback on a clock that never moves and devices that take nothing:
    // only Play's own work is timed.
    platform::VirtualClock clock;
    platform::ClockService::Scope clockScope(clock);
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope randomScope(random);
    const std::string file = "large_phrase_bench.tnd";

    std::printf("%d notes, %d rounds; load average before: %s\n", notes, rounds, LoadAverage().c_str());
    std::map<std::string, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& op : operations) {
            Figures& f = figures[op];
            if (op == "sethigh") {
                TMidiArray m(nullptr);
                Fill(m, notes);
                const double anchor = CopyAnchor(m);
                TMidiArray fresh(nullptr);
                const double s = Seconds([&] { fresh.SetHigh(notes - 1); });
                f.seconds.push_back(s);
                f.ratio.push_back(s / anchor);
            } else if (op == "play") {
                TMidiArray m(nullptr);
                Fill(m, notes);
                const double anchor = CopyAnchor(m);
                const double s = Seconds([&] { m.Play(0, 100, 40, 127); });
                m.Stop();
                f.seconds.push_back(s);
                f.ratio.push_back(s / anchor);
            } else if (op == "shuffle") {
                TMidiArray m(nullptr);
                Fill(m, notes);
                random.Seed(1);
                const double anchor = CopyAnchor(m);
                const double s = Seconds([&] { m.Shuffle(true, true, 1.0f, true, true); });
                f.seconds.push_back(s);
                f.ratio.push_back(s / anchor);
            } else if (op == "save") {
                TMidiArray m(nullptr);
                Fill(m, notes);
                const double anchor = CopyAnchor(m);
                const double write = WriteAnchor(m, file);
                const double s = Seconds([&] { m.SaveToFile(file); });
                ::unlink(file.c_str());
                f.seconds.push_back(s);
                f.ratio.push_back(s / anchor);
                f.writeRatio.push_back(s / write);
            } else {
                std::fprintf(stderr, "unknown operation %s\n", op.c_str());
                return 2;
            }
            std::fflush(stdout);
        }
    }
    for (const std::string& op : operations) {
        const Figures& f = figures[op];
        std::printf("%s\n", op.c_str());
        Print("seconds", f.seconds, "s");
        Print("/ memcpy anchor", f.ratio, "x");
        if (!f.writeRatio.empty())
            Print("/ write+fsync anchor", f.writeRatio, "x");
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident %.2f GB; load average after: %s\n", static_cast<double>(usage.ru_maxrss) / 1e6,
                LoadAverage().c_str());
    return 0;
}
