#include "score/RowsInScore.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace score {

std::vector<StruckNote> StruckNotesOf(const Score& score)
{
    std::vector<StruckNote> out;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const Part& part = score.parts[p];
        for (std::size_t v = 0; v < part.voices.size(); ++v) {
            const auto& events = part.voices[v].events;
            int32_t number = 1;
            for (std::size_t e = 0; e < events.size(); ++e) {
                const Event& event = events[e];
                std::vector<std::size_t> order(event.notes.size());
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(),
                                 [&](std::size_t a, std::size_t b) { return event.notes[a].key < event.notes[b].key; });
                for (const std::size_t n : order) {
                    const int32_t key = event.notes[n].key;
                    // A tie joins a note to the same key in the voice's next event.
                    const bool continued = e > 0 && std::any_of(events[e - 1].notes.begin(), events[e - 1].notes.end(),
                                                                [&](const Note& x) { return x.tieToNext && x.key == key; });
                    if (continued)
                        continue;
                    StruckNote s;
                    s.part = static_cast<int32_t>(p);
                    s.voice = static_cast<int32_t>(v);
                    s.event = static_cast<int32_t>(e);
                    s.note = static_cast<int32_t>(n);
                    s.number = number++;
                    s.onset = event.onset;
                    s.grace = event.IsGrace();
                    s.key = key;
                    out.push_back(s);
                }
            }
        }
    }
    return out;
}

std::vector<theory::PieceNote> PieceNotesOf(const std::vector<StruckNote>& notes)
{
    // A grace note comes before the note it leads into at the same onset:
    // the k-th of n grace events there sorts at k - n, the note at 0.
    std::vector<int32_t> sub(notes.size(), 0);
    for (std::size_t i = 0; i < notes.size();) {
        std::size_t j = i;
        // The run of grace events of one voice at one onset.
        while (j < notes.size() && notes[j].grace && notes[j].part == notes[i].part && notes[j].voice == notes[i].voice &&
               notes[j].onset == notes[i].onset)
            ++j;
        if (j == i) {
            ++i;
            continue;
        }
        int32_t events = 0;
        for (std::size_t k = i; k < j; ++k)
            events += k == i || notes[k].event != notes[k - 1].event;
        int32_t at = -events;
        for (std::size_t k = i; k < j; ++k) {
            at += k == i || notes[k].event != notes[k - 1].event;
            sub[k] = at - 1;
        }
        i = j;
    }
    std::vector<std::pair<Fraction, int32_t>> keys;
    keys.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        keys.push_back({notes[i].onset, sub[i]});
    std::vector<std::pair<Fraction, int32_t>> ranks = keys;
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    std::vector<theory::PieceNote> out;
    out.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        theory::PieceNote n;
        n.part = notes[i].part;
        n.voice = notes[i].voice;
        n.time = std::lower_bound(ranks.begin(), ranks.end(), keys[i]) - ranks.begin();
        n.pitchClass = notes[i].key % 12;
        out.push_back(n);
    }
    return out;
}

ScoreFindings FindRow(const Score& score, const theory::PitchClassRow& row, const theory::FindOptions& options)
{
    return FindRow(StruckNotesOf(score), row, options);
}

ScoreFindings FindRow(std::vector<StruckNote> notes, const theory::PitchClassRow& row, const theory::FindOptions& options)
{
    ScoreFindings out;
    out.notes = std::move(notes);
    out.findings = theory::FindRow(row, PieceNotesOf(out.notes), options);
    return out;
}

std::vector<theory::RowCandidate> ProposeRows(const Score& score, const theory::FindOptions& options, int32_t most)
{
    return theory::ProposeRows(PieceNotesOf(StruckNotesOf(score)), options, most);
}

std::string BeatText(Fraction beat)
{
    const int64_t whole = beat.Floor();
    const Fraction part = beat - Fraction(whole);
    if (part == 0)
        return std::to_string(whole);
    const Fraction thousandths = part * Fraction(1000);
    if (thousandths.IsWhole()) {
        std::string digits = std::to_string(thousandths.Num() + 1000).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        return std::to_string(whole) + "." + digits;
    }
    return std::to_string(whole) + "+" + part.Text();
}

} // namespace score
