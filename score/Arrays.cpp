/*
 * Lays voices of pitch classes out in time as a score, and finds the successive spans of a score
 * that complete all twelve classes. ArrayOf refuses unusable input, walks each voice through the
 * shared rhythm from time 0, and passes the result to Check before returning it. AggregatesOf
 * works on a score from any source: it sorts the struck notes by onset and cuts them greedily from
 * the start.
 */
#include "score/Arrays.h"

#include "score/RowsInScore.h"

#include <algorithm>
#include <stdexcept>

namespace score {

Score ArrayOf(std::span<const ArrayVoice> voices, std::span<const RhythmStep> rhythm, const ArrayOptions& options)
{
    if (voices.empty())
        throw std::invalid_argument("an array needs a voice");
    // Catches an empty rhythm too, as none_of holds for an empty range. The loop below relies on
    // this: the modulus needs a size above 0, and rests alone would never advance i.
    if (std::none_of(rhythm.begin(), rhythm.end(), [](const RhythmStep& s) { return !s.rest; }))
        throw std::invalid_argument("an array's rhythm needs a note");
    for (const RhythmStep& s : rhythm)
        if (!(s.value > 0))
            throw std::invalid_argument("a rhythm's values are above 0, not " + s.value.Text());
    if (!options.piano && voices.size() > 15)
        throw std::invalid_argument("an array has at most 15 voices of their own channels, not " +
                                    std::to_string(voices.size()));
    Score score;
    score.tempi = {{0, options.quartersPerMinute}};
    score.meters = {{0, options.signature}};
    if (options.piano) {
        Part piano;
        piano.name = "Piano";
        piano.staves = 2;
        score.parts.push_back(piano);
    }
    // Rounded up: 5 voices give 3, so voices 0 to 2 go on staff 1, voices 3 and 4 on staff 2.
    const std::size_t upper = (voices.size() + 1) / 2;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const ArrayVoice& given = voices[v];
        if (given.classes.empty())
            throw std::invalid_argument("voice " + std::to_string(v + 1) + " of the array has no classes");
        Voice voice;
        const int32_t staff = options.piano && v >= upper ? 2 : 1;
        Fraction t = 0;
        std::size_t step = 0;
        // Only a note advances i, while step and t move at rests too. With a quarter note and an
        // eighth rest, two classes start at 0 and 3/8, and the voice ends at 5/8, without a
        // trailing rest.
        for (std::size_t i = 0; i < given.classes.size(); ++step) {
            const RhythmStep& s = rhythm[step % rhythm.size()];
            if (!s.rest) {
                Event e;
                e.onset = t;
                e.duration = s.value;
                e.staff = staff;
                Note n;
                n.key = 12 * (given.octave + 1) + given.classes[i++] % 12;
                n.velocity = options.velocity;
                e.notes.push_back(n);
                voice.events.push_back(std::move(e));
            }
            t += s.value;
        }
        score.end = Max(score.end, voice.events.back().End());
        if (options.piano) {
            score.parts[0].voices.push_back(std::move(voice));
        } else {
            Part part;
            part.name = given.name;
            // Channels count from 0, so the drums' is 9: voice 8 gets 8, voice 9 gets 10, and the
            // fifteenth gets 15, the last there is.
            part.channel = static_cast<int32_t>(v < 9 ? v : v + 1);
            part.voices.push_back(std::move(voice));
            score.parts.push_back(std::move(part));
        }
    }
    Check(score);
    return score;
}

std::vector<Aggregate> AggregatesOf(const Score& score)
{
    std::vector<StruckNote> notes = StruckNotesOf(score);
    std::stable_sort(notes.begin(), notes.end(), [](const StruckNote& a, const StruckNote& b) { return a.onset < b.onset; });
    const auto endOf = [&](const StruckNote& n) {
        const auto& events = score.parts[static_cast<std::size_t>(n.part)].voices[static_cast<std::size_t>(n.voice)].events;
        // Through the ties that continue it.
        std::size_t e = static_cast<std::size_t>(n.event);
        int32_t key = n.key;
        while (e + 1 < events.size() &&
               std::any_of(events[e].notes.begin(), events[e].notes.end(),
                           [&](const Note& x) { return x.key == key && x.tieToNext; }))
            ++e;
        return events[e].End();
    };
    std::vector<Aggregate> out;
    std::size_t i = 0;
    while (i < notes.size()) {
        uint32_t classes = 0;
        std::size_t j = i;
        // Moment by moment, every note struck at one taken together.
        while (j < notes.size() && classes != 0xFFF) {
            const Fraction at = notes[j].onset;
            while (j < notes.size() && notes[j].onset == at)
                classes |= 1u << (notes[j++].key % 12);
        }
        // The notes ran out first, so the incomplete remainder yields no aggregate.
        if (classes != 0xFFF)
            break;
        Aggregate a;
        a.from = notes[i].onset;
        a.until = 0;
        const Fraction last = notes[j - 1].onset;
        for (std::size_t k = i; k < j; ++k) {
            // Only notes struck at the completing moment set the end; an earlier note held longer
            // doesn't extend it.
            if (notes[k].onset == last)
                a.until = Max(a.until, endOf(notes[k]));
            const std::pair<int32_t, int32_t> voice{notes[k].part, notes[k].voice};
            if (std::find(a.voices.begin(), a.voices.end(), voice) == a.voices.end())
                a.voices.push_back(voice);
        }
        std::sort(a.voices.begin(), a.voices.end());
        out.push_back(std::move(a));
        i = j;
    }
    return out;
}

} // namespace score
