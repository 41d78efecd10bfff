#include "score/Quantize.h"

#include "theory/Meter.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace score {
namespace {

const Fraction kSixteenth(1, 16), kSextuplet(1, 24);

// A beat of a bar: where it would start, and the part of it in the bar.
// In ticks of 1/den of a whole note where its bar has such ticks (den > 0),
// as fractions otherwise.
struct Cell {
    int32_t bar = 0;
    int64_t index = 0; // of the beat in its bar
    int64_t den = 0;
    int64_t startT = 0, lowT = 0, highT = 0;
    Fraction start, low, high;
    double startD = 0, lowD = 0, highD = 0;
    bool choice = false; // a whole beat of a simple metre: sixteenths or sextuplets
};

// A bar's lines, its beats and both grids are counted in whole ticks where
// at most this many make a whole note: every moment placed (under 2^24
// whole notes) is then under 2^52 ticks, whole numbers a double holds
// exactly, so a tick count's double is its fraction's. Finer bars keep to
// fractions.
constexpr int64_t kMaxCellDen = int64_t{1} << 28;

bool Compound(theory::TimeSignature s) { return s.unit >= 8 && s.beats % 3 == 0; }

// The point of the cell nearest x: a multiple of the step from its start,
// or one of the bar lines that cut it; the later of two equally near.
// Found in doubles (a point is told from its neighbours by far more than
// their rounding), made exact once.
struct Nearest {
    int64_t steps = 0; // from the start; or
    int edge = 0;      // -1: the low bar line, 1: the high one
    double off = 0;
};
Nearest NearestPoint(const Cell& c, double step, double x)
{
    Nearest best{0, -1, std::abs(x - c.lowD)};
    const auto offer = [&](Nearest n, double p) {
        if (p < c.lowD || p > c.highD)
            return;
        n.off = std::abs(x - p);
        if (n.off <= best.off)
            best = n;
    };
    const auto j = static_cast<int64_t>(std::floor((x - c.startD) / step));
    offer({j, 0, 0}, c.startD + step * static_cast<double>(j));
    offer({j + 1, 0, 0}, c.startD + step * static_cast<double>(j + 1));
    offer({0, 1, 0}, c.highD);
    return best;
}
Fraction Exact(const Cell& c, Fraction step, const Nearest& n)
{
    if (c.den > 0) { // the same point, in whole ticks
        if (n.edge != 0)
            return Fraction(n.edge < 0 ? c.lowT : c.highT, c.den);
        const int64_t p = c.startT + c.den / step.Den() * n.steps;
        return Fraction(std::max(c.lowT, std::min(p, c.highT)), c.den);
    }
    if (n.edge != 0)
        return n.edge < 0 ? c.low : c.high;
    const Fraction p = c.start + step * Fraction(n.steps);
    return Max(c.low, Min(p, c.high)); // a double's view of a point on the line
}

// `f` in ticks of 1/den, where that is whole and small enough.
bool Ticks(Fraction f, int64_t den, int64_t& out)
{
    constexpr int64_t kLimit = int64_t{1} << 52;
    return den % f.Den() == 0 && !__builtin_mul_overflow(f.Num(), den / f.Den(), &out) && out <= kLimit &&
           out >= -kLimit;
}

} // namespace

Grid::Grid(const Score& score, double tolerance) : timeline_(score), pickup_(score.pickup), tolerance_(tolerance) {}

std::vector<Grid::Placed> Grid::Place(std::span<const double> positions,
                                      std::span<const std::optional<Fraction>> exact) const
{
    std::vector<Placed> out(positions.size());
    int32_t bar = timeline_.FirstBar();
    Fraction barStart = timeline_.BarStart(bar), barEnd = barStart + timeline_.BarLength(bar);

    // What a cell needs of its bar, found once a bar: most bars hold
    // several cells.
    struct BarFacts {
        int32_t bar = -1;
        Fraction nominal, beat;
        double nominalD = 0, beatD = 0;
        bool compound = false;
        // Its ticks (0: none), and the bar in them.
        int64_t den = 0;
        int64_t nominalT = 0, beatT = 0, startT = 0, endT = 0;
    } facts;
    double barEndD = barEnd.ToDouble();
    const auto cellOf = [&](double x) {
        if (x >= barEndD) {
            // Far ahead: straight to its bar; near: bar by bar.
            const auto near = static_cast<int64_t>(std::floor(x * 1024));
            bar = std::max(bar + 1, timeline_.PositionOf(Fraction(near, 1024)).bar);
            barStart = timeline_.BarStart(bar);
            barEnd = barStart + timeline_.BarLength(bar);
            barEndD = barEnd.ToDouble();
            while (x >= barEndD) {
                ++bar;
                barStart = barEnd;
                barEnd = barStart + timeline_.BarLength(bar);
                barEndD = barEnd.ToDouble();
            }
        }
        if (facts.bar != bar) {
            const theory::TimeSignature signature = timeline_.SignatureAt(barStart);
            facts.bar = bar;
            facts.compound = Compound(signature);
            // A pickup bar's beats are the last ones of a whole bar.
            facts.nominal = bar == 0 ? barEnd - BarLengthOf(signature) : barStart;
            facts.beat = facts.compound ? Fraction(3, signature.unit) : Fraction(1, 4);
            facts.nominalD = facts.nominal.ToDouble();
            facts.beatD = facts.beat.ToDouble();
            // A whole number of ticks for both grids (48 = lcm(16, 24)).
            int64_t den = 48;
            for (const Fraction f : {facts.nominal, facts.beat, barStart, barEnd})
                if (den > 0 && den % f.Den() != 0) {
                    const int64_t next = den / std::gcd(den, f.Den()) * (f.Den() <= kMaxCellDen ? f.Den() : 0);
                    den = next > 0 && next <= kMaxCellDen ? next : 0;
                }
            if (den > 0 && !(Ticks(facts.nominal, den, facts.nominalT) && Ticks(facts.beat, den, facts.beatT) &&
                             Ticks(barStart, den, facts.startT) && Ticks(barEnd, den, facts.endT)))
                den = 0;
            facts.den = den;
        }
        const Fraction& beat = facts.beat;
        Cell c;
        c.bar = bar;
        c.index = std::max<int64_t>(0, static_cast<int64_t>(std::floor((x - facts.nominalD) / facts.beatD)));
        if (facts.den > 0) {
            // As below, in ticks: every moment here under 2^24 whole notes,
            // so under 2^52 ticks.
            const auto d = static_cast<double>(facts.den);
            c.den = facts.den;
            c.startT = facts.nominalT + facts.beatT * c.index;
            if (c.startT >= facts.endT) {
                --c.index;
                c.startT -= facts.beatT;
            }
            const int64_t beatEnd = c.startT + facts.beatT;
            c.lowT = std::max(c.startT, facts.startT);
            c.highT = std::min(beatEnd, facts.endT);
            c.startD = static_cast<double>(c.startT) / d;
            c.lowD = static_cast<double>(c.lowT) / d;
            c.highD = static_cast<double>(c.highT) / d;
            c.choice = !facts.compound && c.lowT == c.startT && c.highT == beatEnd;
            return c;
        }
        c.start = facts.nominal + beat * Fraction(c.index);
        if (c.start >= barEnd) { // x a hair before the bar line, as a double sees it
            --c.index;
            c.start -= beat;
        }
        const Fraction beatEnd = c.start + beat;
        c.low = Max(c.start, barStart);
        c.high = Min(beatEnd, barEnd);
        c.startD = c.start.ToDouble();
        c.lowD = c.low.ToDouble();
        c.highD = c.high.ToDouble();
        c.choice = !facts.compound && c.low == c.start && c.high == beatEnd;
        return c;
    };

    for (const double x : positions)
        if (!(x >= 0 && x <= kLatest))
            throw std::invalid_argument("a moment " + std::to_string(x) +
                                        " whole notes from the start lies outside a score");
    const auto fixed = [&](std::size_t i) { return i < exact.size() && exact[i].has_value(); };
    const auto keep = [&](std::size_t i, Fraction at, Fraction step) {
        Placed& p = out[i];
        p.at = i > 0 && at < out[i - 1].at ? out[i - 1].at : at;
        p.step = step;
        p.moved = std::abs(positions[i] - p.at.ToDouble());
    };
    std::vector<Nearest> sixteenths, sextuplets; // a beat's, reused from beat to beat
    for (std::size_t first = 0; first < positions.size();) {
        if (fixed(first)) { // no beat to find for it
            keep(first, *exact[first], kSixteenth);
            ++first;
            continue;
        }
        const Cell cell = cellOf(positions[first]);
        std::size_t last = first + 1;
        while (last < positions.size() && positions[last] < cell.highD)
            ++last;

        Fraction step = kSixteenth;
        if (cell.choice) {
            // Both grids' nearest points, kept for the one chosen.
            sixteenths.clear();
            sextuplets.clear();
            double plainOff = 0, sextupletOff = 0, margin = 0;
            for (std::size_t i = first; i < last; ++i) {
                if (fixed(i)) {
                    sixteenths.emplace_back();
                    sextuplets.emplace_back();
                    continue;
                }
                sixteenths.push_back(NearestPoint(cell, 1.0 / 16, positions[i]));
                sextuplets.push_back(NearestPoint(cell, 1.0 / 24, positions[i]));
                plainOff += sixteenths.back().off;
                sextupletOff += sextuplets.back().off;
                margin += tolerance_;
            }
            if (sextupletOff + margin < plainOff)
                step = kSextuplet;
            const std::vector<Nearest>& chosen = step == kSextuplet ? sextuplets : sixteenths;
            for (std::size_t i = first; i < last; ++i)
                keep(i, fixed(i) ? *exact[i] : Exact(cell, step, chosen[i - first]), step);
        } else {
            const double stepD = step.ToDouble();
            for (std::size_t i = first; i < last; ++i)
                keep(i, fixed(i) ? *exact[i] : Exact(cell, step, NearestPoint(cell, stepD, positions[i])), step);
        }
        first = last;
    }
    return out;
}

Score Quantize(std::span<const TimedNote> line, const QuantizeOptions& options, QuantizeReport* report)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const TimedNote& n = line[i];
        const auto fault = [i](const std::string& what) {
            throw std::invalid_argument("slot " + std::to_string(i + 1) + ": " + what);
        };
        if (n.key < -1 || n.key > 127)
            fault("key " + std::to_string(n.key) + " is not a MIDI note 0..127 or -1");
        if (!n.IsRest() && (n.velocity < 1 || n.velocity > 127))
            fault("velocity " + std::to_string(n.velocity) + " is not 1..127");
        if (n.duration < 0)
            fault("the duration is below 0");
    }
    if (options.beat != 0 && !(options.beat >= 60 && options.beat <= 60000))
        throw std::invalid_argument("a beat is 60 to 60000 ms a quarter (1 to 1000 a minute)");

    Score score;
    score.meters.push_back({Fraction(0), options.signature.value_or(theory::TimeSignature{})});
    if (options.key) {
        score.keys.push_back(*options.key);
        score.keys.back().at = 0;
    }
    score.parts.emplace_back();
    score.parts.back().voices.emplace_back();
    {
        // Refuse what Check would, before any work.
        Score probe = score;
        Check(probe);
    }

    // Silence too short to be meant: a file's lead-in tick, the gap before a
    // note-on that follows its note-off by a tick. Their time goes to the
    // note before, so no onset moves.
    struct Slot {
        int32_t key, velocity;
        int64_t duration;
        bool IsRest() const { return key < 0; }
    };
    std::vector<Slot> notes;
    notes.reserve(line.size());
    std::size_t from = 0;
    int64_t leadIn = 0;
    while (from < line.size() && line[from].IsRest())
        leadIn += line[from++].duration;
    if (from == line.size() || leadIn >= theory::kMinDuration)
        from = 0, leadIn = 0;
    for (std::size_t i = from; i < line.size(); ++i) {
        const TimedNote& n = line[i];
        if (n.IsRest() && n.duration < theory::kMinDuration && !notes.empty() && !notes.back().IsRest())
            notes.back().duration += n.duration;
        else
            notes.push_back({n.key, n.velocity, n.duration});
    }

    double beat = options.beat;
    if (beat == 0) {
        std::vector<int32_t> durations(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            durations[i] = static_cast<int32_t>(std::min<int64_t>(notes[i].duration, INT32_MAX));
        beat = theory::ChooseExactBeat(durations);
    }
    score.tempi.push_back({Fraction(0), 60000.0 / beat});

    const double perWhole = 4 * beat;
    std::vector<double> positions(notes.size() + 1, 0);
    int64_t t = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        t += notes[i].duration;
        positions[i + 1] = static_cast<double>(t) / perWhole;
    }
    if (positions.back() > Grid::kLatest)
        throw std::invalid_argument("the line lasts " + std::to_string(t) + " ms, longer than a score holds (" +
                                    std::to_string(static_cast<int64_t>(Grid::kLatest)) + " whole notes)");
    const Grid grid(score, 1.0 / perWhole);
    // The boundaries are the grid points, moved below where notes would
    // vanish: kept in the placed points, not in a copy of them.
    std::vector<Grid::Placed> placed = grid.Place(positions);
    const auto bound = [&placed](std::size_t i) -> Fraction& { return placed[i].at; };

    // Notes that the grid would make vanish.
    const std::size_t n = notes.size();
    // A grace note's written value as its denominator (8: an eighth, 16: a
    // sixteenth); 0 for others.
    std::vector<int8_t> grace(n, 0);
    for (std::size_t i = 0; i < n;) {
        if (bound(i) < bound(i + 1)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < n && bound(j) == bound(j + 1))
            ++j;
        const bool intoNote = j < n && !notes[j].IsRest();
        std::size_t keeper = j; // the note that keeps a step, if one must
        if (!intoNote) {
            for (std::size_t k = j; k-- > i;)
                if (!notes[k].IsRest()) {
                    keeper = k;
                    break;
                }
        }
        std::size_t count = 0;
        for (std::size_t k = i; k < j; ++k)
            count += !notes[k].IsRest() && k != keeper ? 1 : 0;
        for (std::size_t k = i; k < j; ++k)
            if (!notes[k].IsRest() && k != keeper)
                grace[k] = count == 1 ? 8 : 16;
        if (keeper < j) {
            Fraction end = bound(i) + placed[i].step;
            if (j < n)
                end = Min(end, bound(j + 1));
            for (std::size_t k = keeper + 1; k <= j; ++k)
                bound(k) = end;
        }
        i = j;
    }

    Voice& voice = score.parts.back().voices.back();
    voice.events.reserve(n);
    double largest = 0;
    int64_t graces = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (notes[i].IsRest())
            continue;
        largest = std::max(largest, placed[i].moved * perWhole);
        Event& e = voice.events.emplace_back(); // in place: the events are reserved
        e.onset = bound(i);
        e.notes.push_back({});
        e.notes.back().key = notes[i].key;
        e.notes.back().velocity = notes[i].velocity;
        if (grace[i] > 0) {
            ++graces;
            e.graceValue = Fraction(1, grace[i]);
        } else {
            e.duration = bound(i + 1) - bound(i);
        }
    }
    score.end = placed.back().at;

    if (report) {
        report->beat = beat;
        report->largestMove = largest;
        report->graceNotes = graces;
        report->leadIn = static_cast<int32_t>(leadIn);
    }
    return score;
}

} // namespace score
