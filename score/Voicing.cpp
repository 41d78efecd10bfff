#include "score/Voicing.h"

#include "score/Quantize.h"
#include "score/Timeline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace score {

std::vector<Voice> VoicesOf(std::span<const PlacedNote> notes, int64_t* graceNotes)
{
    struct Sounding {
        Fraction on, off;
        const PlacedNote* note;
    };
    // One the grid makes vanish is a grace note where a note that keeps a
    // length starts there, and else keeps one step of the grid.
    std::vector<Fraction> onsets; // of the notes that keep a length, in order
    for (const PlacedNote& n : notes)
        if (n.off > n.on && (onsets.empty() || onsets.back() != n.on))
            onsets.push_back(n.on);
    std::vector<Sounding> sounding, graces;
    sounding.reserve(notes.size());
    for (const PlacedNote& n : notes) {
        if (n.off > n.on)
            sounding.push_back({n.on, n.off, &n});
        else if (std::binary_search(onsets.begin(), onsets.end(), n.on))
            graces.push_back({n.on, n.on, &n});
        else
            sounding.push_back({n.on, n.on + n.step, &n});
    }
    if (graceNotes)
        *graceNotes += static_cast<int64_t>(graces.size());

    // Chords: struck together, ending together. Only notes of one onset
    // need ordering (the longest, then the highest, first).
    struct Chord {
        Fraction on, off;
        std::vector<const PlacedNote*> notes; // highest first
    };
    std::vector<Chord> chords;
    chords.reserve(sounding.size());
    for (std::size_t from = 0; from < sounding.size();) {
        std::size_t to = from + 1;
        while (to < sounding.size() && sounding[to].on == sounding[from].on)
            ++to;
        std::stable_sort(sounding.begin() + static_cast<std::ptrdiff_t>(from),
                         sounding.begin() + static_cast<std::ptrdiff_t>(to), [](const Sounding& a, const Sounding& b) {
                             return a.off != b.off ? a.off > b.off : a.note->key > b.note->key;
                         });
        const std::size_t first = chords.size();
        for (std::size_t k = from; k < to; ++k) {
            if (chords.size() > first && chords.back().off == sounding[k].off)
                chords.back().notes.push_back(sounding[k].note);
            else
                chords.push_back({sounding[k].on, sounding[k].off, {sounding[k].note}});
        }
        // The highest line first: of the chords there, the one with the highest note.
        std::stable_sort(chords.begin() + static_cast<std::ptrdiff_t>(first), chords.end(),
                         [](const Chord& a, const Chord& b) {
                             const auto top = [](const Chord& c) {
                                 int32_t k = 0;
                                 for (const PlacedNote* n : c.notes)
                                     k = std::max(k, n->key);
                                 return k;
                             };
                             return top(a) > top(b);
                         });
        from = to;
    }

    std::vector<Voice> voices;
    FirstFreeLine<Fraction> lines;
    const auto noteOf = [](const PlacedNote* n) {
        Note note;
        note.key = n->key;
        note.velocity = n->velocity;
        return note;
    };
    // Grace notes in the order they came (the notes' order), those struck
    // together a chord.
    std::size_t grace = 0;
    for (std::size_t k = 0; k < chords.size(); ++k) {
        const Chord& c = chords[k];
        const std::size_t v = lines.Take(c.on, c.off);
        if (v == voices.size()) {
            voices.emplace_back();
            if (v == 0) // the first voice holds most
                voices.back().events.reserve(chords.size() + graces.size());
        }
        // The grace notes at an onset lead into the first chord there.
        std::vector<Event> leading;
        while (grace < graces.size() && graces[grace].on == c.on && (k == 0 || chords[k - 1].on != c.on)) {
            Event e;
            e.onset = c.on;
            const int64_t struck = graces[grace].note->struck;
            for (; grace < graces.size() && graces[grace].on == c.on && graces[grace].note->struck == struck; ++grace)
                e.notes.push_back(noteOf(graces[grace].note));
            leading.push_back(std::move(e));
        }
        for (Event& e : leading) {
            e.graceValue = leading.size() == 1 ? Fraction(1, 8) : Fraction(1, 16);
            voices[v].events.push_back(std::move(e));
        }
        Event e;
        e.onset = c.on;
        e.duration = c.off - c.on;
        for (const PlacedNote* n : c.notes)
            e.notes.push_back(noteOf(n));
        voices[v].events.push_back(std::move(e));
    }
    return voices;
}

Retimed VoicesOfLines(const Score& frame, std::span<const std::vector<TimedNote>> lines,
                      std::span<const Fraction> known, Fraction step)
{
    const Timeline timeline(frame);
    // Whole notes from the start at a moment in milliseconds, through the
    // tempo map.
    struct Span {
        double fromMs, msPerWhole;
        Fraction at;
    };
    std::vector<Span> spans;
    if (frame.tempi.empty())
        spans.push_back({0, 2000, Fraction(0)});
    for (const Tempo& t : frame.tempi)
        spans.push_back({timeline.Milliseconds(t.at), 240000 / t.quartersPerMinute, t.at});
    const auto position = [&](int64_t ms) {
        const auto after = std::upper_bound(spans.begin(), spans.end(), static_cast<double>(ms),
                                            [](double m, const Span& s) { return m < s.fromMs; });
        const Span& s = after == spans.begin() ? spans.front() : *(after - 1);
        return s.at.ToDouble() + (static_cast<double>(ms) - s.fromMs) / s.msPerWhole;
    };
    std::map<int64_t, Fraction> exactly;
    for (const Fraction& t : known)
        exactly.emplace(std::llround(timeline.Milliseconds(t)), t);

    // Every boundary of every line, once.
    std::vector<int64_t> moments{0};
    for (const std::vector<TimedNote>& line : lines) {
        int64_t ms = 0;
        for (const TimedNote& n : line)
            moments.push_back(ms += n.duration);
    }
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    std::vector<double> positions(moments.size());
    std::vector<std::optional<Fraction>> exact(moments.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        positions[i] = position(moments[i]);
        if (const auto it = exactly.find(moments[i]); it != exactly.end())
            exact[i] = it->second;
    }
    std::vector<Grid::Placed> placed;
    if (step > 0) {
        placed.resize(moments.size());
        for (std::size_t i = 0; i < moments.size(); ++i) {
            if (!(positions[i] <= Grid::kLatest))
                throw std::invalid_argument("the lines last past what a score holds");
            placed[i].at = exact[i] ? *exact[i] : step * Fraction(std::llround(positions[i] / step.ToDouble()));
            placed[i].step = step;
            if (i > 0 && placed[i].at < placed[i - 1].at) // a known moment before a rounded one
                placed[i].at = placed[i - 1].at;
        }
    } else {
        // Two readings of one moment lie a millisecond's rounding apart.
        const double tolerance = 0.5 / spans.front().msPerWhole;
        placed = Grid(frame, tolerance).Place(positions, exact);
    }
    const auto at = [&](int64_t ms) -> const Grid::Placed& {
        return placed[static_cast<std::size_t>(std::lower_bound(moments.begin(), moments.end(), ms) - moments.begin())];
    };

    std::vector<PlacedNote> notes;
    for (const std::vector<TimedNote>& line : lines) {
        int64_t ms = 0;
        for (const TimedNote& n : line) {
            const int64_t from = ms;
            ms += n.duration;
            if (n.IsRest())
                continue;
            const Grid::Placed& on = at(from);
            notes.push_back({on.at, at(ms).at, on.step, n.key, n.velocity, from});
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const PlacedNote& a, const PlacedNote& b) { return a.on < b.on; });
    Retimed out;
    out.voices = VoicesOf(notes, &out.graceNotes);
    out.end = placed.back().at;
    for (const Voice& v : out.voices)
        if (!v.events.empty())
            out.end = Max(out.end, v.events.back().End());
    return out;
}

} // namespace score
