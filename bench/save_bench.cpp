// Saving and loading a large phrase, against an anchor run in the same
// process: writing the dump's bytes from memory with write, fsync and rename,
// which no save can beat. Rounds interleave the two (alternating which goes
// first); the figures are min/median/max over the rounds, with the load
// average beside them.
// Usage: save_bench [NOTES=10000000] [ROUNDS=5] [FOLDER=/tmp]

#include "bench/BenchSupport.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "platform/FileIO.h"
#include "platform/Prompts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bench::AlwaysYes;
using bench::LoadAverage;
using bench::Seconds;

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall-clock seconds, and the processor time this process spent meanwhile,
// which a shared machine's load does not inflate.
void Measure(const std::function<void()>& work, std::vector<double>& wall, std::vector<double>& cpu)
{
    const double cpuStart = CpuNow();
    wall.push_back(Seconds(work));
    cpu.push_back(CpuNow() - cpuStart);
}

double StatusMegabytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return 0;
}

// The peak resident size so far, in MB.
double PeakMegabytes() { return StatusMegabytes("VmHWM:"); }

// Starts the peak anew from the present resident size (Linux).
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Row(const char* name, std::vector<double> values, const char* unit = "s")
{
    std::sort(values.begin(), values.end());
    std::printf("%-34s %9.3f %9.3f %9.3f  %s\n", name, values.front(), values[values.size() / 2], values.back(), unit);
}

// The anchor: the same bytes, already in memory, written as plainly as the
// system allows and made durable and atomic the same way.
void WriteFsyncRename(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::string temporary = path + ".anchor-tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0)
        std::abort();
}

std::vector<unsigned char> DumpBytes(const TMidiArray& m)
{
    std::vector<unsigned char> out;
    for (const TIntArray* a : {&m.Pitches, &m.Durations, &m.Velocities}) {
        auto put = [&](int32_t v) {
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> shift));
        };
        put(a->Length());
        for (int32_t i = 0; i < a->Length(); ++i)
            put((*a)[i]);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const int32_t notes = argc > 1 ? std::atoi(argv[1]) : 10'000'000;
    const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 5);
    const std::string folder = argc > 3 ? argv[3] : "/tmp";
    AlwaysYes yes;
    const platform::PromptService::Scope promptsScope(yes);

    TMidiArray m(nullptr);
    m.SetHigh(notes - 1);
    for (int32_t i = 0; i < notes; ++i) {
        m.Pitches[i] = 1 + i % 127;
        m.Durations[i] = 50 + i % 500;
        m.Velocities[i] = 1 + i % 120;
    }
    const std::string dump = folder + "/save_bench.tnd";
    const std::string anchor = folder + "/save_bench-anchor.tnd";
    const std::string smf = folder + "/save_bench.mid";

    std::printf("%d notes, %d rounds, in %s\nload average at start: %s\n", notes, rounds, folder.c_str(),
                LoadAverage().c_str());
    // What a save adds to the peak, measured before anything else is held.
    const double peakBefore = PeakMegabytes();
    m.SaveToFile(dump);
    const double peakDump = PeakMegabytes();
    m.SaveToMidiFile(smf);
    const double peakMidi = PeakMegabytes();

    // What loading the MIDI file adds to the peak, against its size.
    double peakLoadMidi = 0;
    {
        TMidiArray loaded(nullptr);
        ResetPeak();
        const double before = StatusMegabytes("VmRSS:");
        loaded.LoadFromMidiFile(smf);
        peakLoadMidi = PeakMegabytes() - before;
    }

    const std::vector<unsigned char> bytes = DumpBytes(m);
    std::vector<double> anchorTimes, saveTimes, ratios, midiTimes, loadTimes, loadMidiTimes;
    std::vector<double> midiCpu, loadCpu, loadMidiCpu, loadMidiRatios;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, s = 0;
        if (r % 2 == 0) {
            a = Seconds([&] { WriteFsyncRename(anchor, bytes); });
            s = Seconds([&] { m.SaveToFile(dump); });
        } else {
            s = Seconds([&] { m.SaveToFile(dump); });
            a = Seconds([&] { WriteFsyncRename(anchor, bytes); });
        }
        anchorTimes.push_back(a);
        saveTimes.push_back(s);
        ratios.push_back(s / a);
        Measure([&] { m.SaveToMidiFile(smf); }, midiTimes, midiCpu);
        TMidiArray loaded(nullptr);
        Measure([&] { loaded.LoadFromFile(dump); }, loadTimes, loadCpu);
        Measure([&] { loaded.LoadFromMidiFile(smf); }, loadMidiTimes, loadMidiCpu);
        loadMidiRatios.push_back(loadMidiTimes.back() / midiTimes.back());
    }
    std::printf("dump %zu bytes, Standard MIDI File %lld bytes\n", bytes.size(),
                static_cast<long long>(platform::FileReader(smf).Size()));
    std::printf("%-34s %9s %9s %9s\n", "", "min", "median", "max");
    Row("write+fsync+rename (anchor)", anchorTimes);
    Row("SaveToFile", saveTimes);
    Row("SaveToFile / anchor, per round", ratios, "x");
    Row("SaveToMidiFile", midiTimes);
    Row("  processor time", midiCpu);
    Row("LoadFromFile", loadTimes);
    Row("  processor time", loadCpu);
    Row("LoadFromMidiFile", loadMidiTimes);
    Row("  processor time", loadMidiCpu);
    Row("LoadFromMidiFile / SaveToMidiFile", loadMidiRatios, "x, per round");
    std::printf("peak memory added by the first SaveToFile: %.1f MB, by SaveToMidiFile: %.1f MB\n",
                peakDump - peakBefore, peakMidi - peakDump);
    const double fileMegabytes = static_cast<double>(platform::FileReader(smf).Size()) / (1024.0 * 1024.0);
    const double phraseMegabytes = 12.0 * notes / (1024.0 * 1024.0);
    std::printf("peak memory added by LoadFromMidiFile: %.1f MB = the phrase (%.1f MB) + %.2f x the file (%.1f MB)\n",
                peakLoadMidi, phraseMegabytes, (peakLoadMidi - phraseMegabytes) / fileMegabytes, fileMegabytes);
    std::printf("load average at end: %s\n", LoadAverage().c_str());
    for (const std::string& f : {dump, anchor, smf})
        std::remove(f.c_str());
    return 0;
}
