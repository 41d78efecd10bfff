#pragma once
// A row found in a score (theory/RowFinder.h says what counts as a
// statement): the score's notes as the finder takes them, named by part,
// voice and number, and placed in bars and beats.

#include "score/Score.h"
#include "score/Timeline.h"
#include "theory/RowFinder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace score {

// A note of a score that is struck: every note of every event but the
// continuations of ties, grace notes included.
struct StruckNote {
    int32_t part = 0, voice = 0, event = 0, note = 0; // indices into the score
    // Its number within its voice, from 1, in order of time; a chord's notes
    // from the lowest up.
    int32_t number = 1;
    Fraction onset;
    bool grace = false;
    int32_t key = 60;
};

// In order of part, voice and number. Takes the score as Check passes it.
std::vector<StruckNote> StruckNotesOf(const Score& score);

// The notes as the finder takes them, one for one: parts and voices as
// their indices, times ranked by onset with grace notes just before the
// note they lead into (several in their order).
std::vector<theory::PieceNote> PieceNotesOf(const std::vector<StruckNote>& notes);

struct ScoreFindings {
    std::vector<StruckNote> notes;
    theory::Findings findings; // notes named by their index in `notes`
};

ScoreFindings FindRow(const Score& score, const theory::PitchClassRow& row, const theory::FindOptions& options = {});
// The same among some of a score's notes (as StruckNotesOf gives them, in
// its order): those of the parts and voices searched.
ScoreFindings FindRow(std::vector<StruckNote> notes, const theory::PitchClassRow& row,
                      const theory::FindOptions& options = {});
std::vector<theory::RowCandidate> ProposeRows(const Score& score, const theory::FindOptions& options = {},
                                              int32_t most = 5);

// A beat as people read it: "2", "2.5", "1.125"; one that no decimal of
// three places gives, as a whole number and a fraction: "2+1/3".
std::string BeatText(Fraction beat);

} // namespace score
