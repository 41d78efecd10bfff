#pragma once
// A phrase as a score and back (formats/PhraseScore.h), for the component:
// its line written as one voice, and a voice's line taken in as the phrase.

#include "formats/PhraseScore.h"
#include "phrase/TSmallMorvaneClasses.h"

#include <span>

namespace phrase {

// As formats::ScoreOfPhrase, of the phrase's Slots(): its Name, Voice and
// Channel name the part and give its program and channel.
score::Score ScoreOfPhrase(const TMidiArray& m, const score::QuantizeOptions& options = {},
                           score::QuantizeReport* report = nullptr);

// Replaces the phrase with `line` (formats::PhraseOfLine) in new arrays of
// its own, as a load does: one that shared the old ones keeps them.
// Changes nothing, raising EPhraseTooLong, when the memory cannot be had.
void TakeLine(TMidiArray& m, std::span<const score::TimedNote> line);

// Replaces the ensemble's lines with those of the score's parts and voices
// as they sound (score::LinesOf with `options`: by default every voice,
// each chord's notes spread over lines of their own), in order of part and
// voice, each with its part's channel, program and name. Raises
// EPhraseTooLong, the ensemble left as it was, when a line is longer than a
// phrase holds or the memory cannot be had; std::invalid_argument for a
// part or voice the score lacks.
void TakeScore(TMidiEnsemble& e, const score::Score& s, const score::LineOptions& options = {});

} // namespace phrase
