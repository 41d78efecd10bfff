// Writing a score of one staff (MusicXML, LilyPond, SMF format 1) beside
// the floor: writing the same number of bytes to a file through the same
// sink (FileSink: the bytes, fsync, rename). Rounds interleave the writers
// and their floors (the order turning each round); figures are min, median
// and max over the rounds, in seconds and as the ratio to the floor of the
// same round, with bytes a note and the load average at start and end.
// Usage: score_write_bench [NOTES=100000] [ROUNDS=5] [FOLDER=/tmp]

#include "bench/BenchSupport.h"
#include "formats/Files.h"
#include "formats/ScoreWriters.h"
#include "score/Score.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using score::Fraction;

void Row(const char* name, std::vector<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    std::printf("%-40s %9.4f %9.4f %9.4f  %s\n", name, values.front(), values[values.size() / 2], values.back(), unit);
}

// A varied line on one staff in 4/4: sixteenths to half notes, dotted
// values, triplets, rests now and then, every dynamic level in turn, the
// notes of a treble staff with accidentals.
score::Score Line(int32_t notes)
{
    score::Score s;
    s.meters.push_back({0, {4, 4}});
    s.tempi.push_back({0, 120});
    s.keys.push_back({0, 0, false});
    score::Part p;
    p.name = "Line";
    p.voices.emplace_back();
    Fraction t(0);
    static const Fraction kRhythm[] = {Fraction(1, 8), Fraction(1, 8), Fraction(1, 4), Fraction(1, 16),
                                       Fraction(1, 16), Fraction(1, 8), Fraction(3, 8), Fraction(1, 8),
                                       Fraction(1, 12), Fraction(1, 12), Fraction(1, 12), Fraction(1, 2)};
    for (int32_t i = 0; i < notes; ++i) {
        const Fraction d = kRhythm[i % 12];
        if (i % 23 != 7) {
            score::Event e;
            e.onset = t;
            e.duration = d;
            score::Note n;
            n.key = 60 + (i * 7) % 24;
            n.velocity = 40 + 20 * ((i / 16) % 4);
            e.notes.push_back(n);
            p.voices[0].events.push_back(e);
        }
        t += d;
    }
    s.end = t;
    s.parts.push_back(p);
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int32_t notes = std::max(12, argc > 1 ? std::atoi(argv[1]) : 100'000);
    const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 5);
    const std::string folder = argc > 3 ? argv[3] : "/tmp";
    const score::Score s = Line(notes);
    score::Check(s);
    std::printf("%d notes on one staff, %d rounds, in %s\nload average at start: %s\n", notes, rounds,
                folder.c_str(), bench::LoadAverage().c_str());

    struct Writer {
        const char* name;
        void (*write)(const score::Score&, const formats::ScoreWriteOptions&, formats::ByteSink&);
        std::string file;
        std::string bytes; // as written, for its floor
        std::vector<double> seconds, floor, ratio;
    };
    std::vector<Writer> writers = {
        {"MusicXML", formats::WriteMusicXmlScore, folder + "/score_write_bench.musicxml", {}, {}, {}, {}},
        {"LilyPond", formats::WriteLilyPondScore, folder + "/score_write_bench.ly", {}, {}, {}, {}},
        {"SMF format 1", formats::WriteMidiScore, folder + "/score_write_bench.mid", {}, {}, {}, {}},
    };
    for (Writer& w : writers) {
        formats::StringSink out;
        w.write(s, {}, out);
        w.bytes = std::move(out.bytes);
    }
    const std::string floorFile = folder + "/score_write_bench.floor";
    std::vector<double> memory;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::function<void()>> work;
        for (Writer& w : writers) {
            work.push_back([&w, &s] {
                w.seconds.push_back(bench::Seconds([&] {
                    formats::FileSink out(w.file);
                    w.write(s, {}, out);
                    out.Commit();
                }));
            });
            work.push_back([&w, &floorFile] {
                w.floor.push_back(bench::Seconds([&] {
                    formats::FileSink out(floorFile);
                    // In the pieces the writers hand over.
                    for (std::size_t at = 0; at < w.bytes.size(); at += 64 * 1024)
                        out.Write(w.bytes.data() + at, std::min<std::size_t>(64 * 1024, w.bytes.size() - at));
                    out.Commit();
                }));
            });
        }
        work.push_back([&] {
            memory.push_back(bench::Seconds([&] {
                formats::StringSink out;
                formats::WriteMusicXmlScore(s, {}, out);
            }));
        });
        std::rotate(work.begin(), work.begin() + r % static_cast<int>(work.size()), work.end());
        for (auto& run : work)
            run();
        for (Writer& w : writers)
            w.ratio.push_back(w.seconds.back() / w.floor.back());
    }
    for (const Writer& w : writers)
        std::printf("%-12s %10zu bytes, %7.1f bytes a note\n", w.name, w.bytes.size(),
                    static_cast<double>(w.bytes.size()) / notes);
    std::printf("%-40s %9s %9s %9s\n", "", "min", "median", "max");
    for (const Writer& w : writers) {
        Row((std::string(w.name) + " to a file").c_str(), w.seconds, "s");
        Row((std::string(w.name) + "'s bytes to a file (floor)").c_str(), w.floor, "s");
        Row((std::string(w.name) + " / floor, per round").c_str(), w.ratio, "x");
    }
    Row("MusicXML to memory", memory, "s");
    std::printf("load average at end: %s\n", bench::LoadAverage().c_str());
    for (const Writer& w : writers)
        std::remove(w.file.c_str());
    std::remove(floorFile.c_str());
    return 0;
}
