// The row finder on a piece of NOTES notes in four parts (op. 33a's forms
// at random, with repeated notes, repeated dyads, chords and free notes
// between them, each part in its own rhythm), as rsd find runs it: within
// voices, across parts, and from the MusicXML bytes of the piece (read,
// then found across parts); and the proposal of a row, as rsd analyse of a
// piece runs it. The anchor, timed first in each round, sorts a copy of the
// piece's notes by onset, as the finder's streams must. Figures are
// min/median/max over the rounds, in seconds and as a ratio to the anchor
// of the same round, with the load average at start and end.
// Usage: row_find_bench [NOTES=100000] [ROUNDS=5]

#include "bench/BenchSupport.h"
#include "formats/Bytes.h"
#include "formats/MusicXmlRead.h"
#include "formats/ScoreWriters.h"
#include "score/RowsInScore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::LoadAverage;
using bench::Seconds;
using score::Fraction;

const theory::PitchClassRow kRow = {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4};

score::Score Piece(int64_t notes)
{
    std::mt19937 random(33);
    const auto chance = [&](int32_t percent) { return static_cast<int32_t>(random() % 100) < percent; };
    score::Score s;
    s.tempi = {{0, 120}};
    s.meters = {{0, {4, 4}}};
    for (int32_t p = 0; p < 4; ++p) {
        score::Part part;
        part.channel = p;
        part.voices.emplace_back();
        auto& events = part.voices[0].events;
        Fraction t = 0;
        int64_t count = 0;
        const Fraction step(1, 8 << (p % 2)); // eighths or sixteenths
        const auto add = [&](std::vector<int32_t> classes) {
            score::Event e;
            e.onset = t;
            e.duration = step;
            for (const int32_t c : classes) {
                score::Note n;
                n.key = 48 + 12 * (3 - p) + c;
                e.notes.push_back(n);
            }
            std::sort(e.notes.begin(), e.notes.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
            events.push_back(std::move(e));
            t += step;
            count += static_cast<int64_t>(classes.size());
        };
        while (count < notes / 4) {
            const theory::FormLabel label{static_cast<theory::FormKind>(random() % 4),
                                          static_cast<int32_t>(random() % 12)};
            const theory::PitchClassRow form = theory::Form(kRow, label, theory::Labels::Given);
            for (std::size_t i = 0; i < 12;) {
                if (i + 2 < 12 && chance(10)) { // a chord of three positions
                    add({form[i], form[i + 1], form[i + 2]});
                    i += 3;
                    continue;
                }
                add({form[i]});
                if (chance(10))
                    add({form[i]});
                if (i > 0 && chance(5)) {
                    add({form[i - 1]});
                    add({form[i]});
                }
                ++i;
            }
            for (int32_t free = static_cast<int32_t>(random() % 3); free > 0; --free)
                add({static_cast<int32_t>(random() % 12)});
        }
        s.end = Max(s.end, t);
        s.parts.push_back(std::move(part));
    }
    score::Check(s);
    return s;
}

void Row(const char* name, std::vector<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    std::printf("%-44s %9.4f %9.4f %9.4f  %s\n", name, values.front(), values[values.size() / 2], values.back(),
                unit);
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t notes = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int32_t rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const score::Score piece = Piece(notes);
    formats::StringSink xml;
    formats::WriteMusicXmlScore(piece, {}, xml);
    const std::vector<score::StruckNote> struck = score::StruckNotesOf(piece);
    std::printf("row_find_bench: %zu notes in 4 parts, %zu MusicXML bytes, %d rounds; load %s\n", struck.size(),
                xml.bytes.size(), rounds, LoadAverage().c_str());

    theory::FindOptions within, across;
    across.across = theory::Across::Parts;
    struct Work {
        const char* name;
        std::function<void()> run;
        std::vector<double> seconds = {}, ratios = {};
    };
    std::size_t found = 0;
    std::vector<Work> work{
        {"find, each voice on its own", [&] { found += score::FindRow(piece, kRow, within).findings.statements.size(); }},
        {"find --across parts", [&] { found += score::FindRow(piece, kRow, across).findings.statements.size(); }},
        {"MusicXML read, then find --across parts",
         [&] {
             formats::BufferSource in({reinterpret_cast<const unsigned char*>(xml.bytes.data()), xml.bytes.size()},
                                     "the piece");
             found += score::FindRow(formats::ReadMusicXml(in), kRow, across).findings.statements.size();
         }},
        {"propose a row (analyse of a piece)", [&] { found += score::ProposeRows(piece).size(); }},
    };
    std::vector<double> anchors;
    for (int32_t r = 0; r < rounds; ++r) {
        const double anchor = Seconds([&] {
            std::vector<score::StruckNote> copy = struck;
            std::stable_sort(copy.begin(), copy.end(),
                             [](const score::StruckNote& a, const score::StruckNote& b) { return a.onset < b.onset; });
            found += copy.size() & 1;
        });
        anchors.push_back(anchor);
        for (Work& w : work) {
            const double s = Seconds(w.run);
            w.seconds.push_back(s);
            w.ratios.push_back(s / anchor);
        }
    }
    std::printf("%-44s %9s %9s %9s\n", "", "min", "median", "max");
    Row("anchor: the notes sorted by onset", anchors, "s");
    for (const Work& w : work) {
        Row(w.name, w.seconds, "s");
        Row("  / anchor", w.ratios, "x");
    }
    std::printf("load at the end %s (statements counted: %zu)\n", LoadAverage().c_str(), found);
    return 0;
}
