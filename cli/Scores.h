#pragma once
// IN read as a score, and what the commands make of one: the listing show
// prints, the voices transform reshapes, the lines play and render sound.

#include "cli/Commands.h"
#include "formats/ScoreChoice.h"
#include "score/Score.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Whether IN is read as a score rather than as a phrase: a file that holds
// no phrase (MusicXML) always; a MIDI file where --part or --voice choose
// from its parts, or, for a command that takes every part (`everyPart`),
// unless --track or --channel choose its notes as an import does; a dump
// never.
bool ReadsAsScore(const Arguments& a, const formats::Format& in, bool everyPart);

// Refuses with BadOption, once IN's format is known, options that choose
// notes another way than it holds them: --part or --voice of a dump,
// --track or --channel of a file that holds no phrase.
void CheckChoice(const Arguments& a, const formats::Format& in);

// The parts and voices --part and --voice choose (0: every one).
formats::VoiceChoice ChoiceOf(const Arguments& a);

// IN's score, read by its format's reader or, `asPlayed`, a MIDI file as it
// sounds (formats::ReadScoreOf); `choose`: only the parts and voices
// chosen. What was left out, with what the reader said, goes to stderr in
// one line, as an import's does; or, given `report`, into it instead, for
// the caller to add to and say (SayLeftOut).
score::Score LoadedScore(const Arguments& a, Input& in, bool asPlayed, bool choose,
                         formats::ScoreChoice* report = nullptr);
// "rsd: IN: what", on stderr, where there is anything to say.
void SayLeftOut(const Arguments& a, const std::string& what);

// show of a score: a line for the whole (title, bars, metres, keys,
// tempi), then a line for each part (name, program, channel, staves,
// voices, notes).
void PrintParts(const score::Score& s);

// The chosen voices of `s` reshaped by `steps` (in the order given, the
// random source seeded with `seed` where given), each as the lines it sounds, a chord's
// notes each on a line of its own; written back into the score's time
// (score::VoicesOfLines), where a voice whose lines came apart becomes as
// many voices as it needs. A moment no note of the source stood on goes to
// the score's grid, or, with `step` above 0, to the nearest multiple of it.
// A part with a voice reshaped keeps no dynamic marks of its own (its
// velocities say them now).
score::Score TransformVoices(score::Score s, const formats::VoiceChoice& choice, const std::vector<Step>& steps,
                             std::optional<uint64_t> seed, score::Fraction step = 0);

} // namespace cli
