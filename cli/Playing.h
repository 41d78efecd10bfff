#pragma once
// rsd play: a phrase on a MIDI output, as the component plays it, with a
// progress line; Ctrl-C stops it at once.

#include "phrase/TSmallMorvaneClasses.h"
#include "theory/PitchNames.h"

#include <cstdint>
#include <memory>

namespace cli {

struct PlaySettings {
    int32_t device = 0;    // as `rsd devices` numbers them
    int32_t semitones = 0; // Play's transposition
    int32_t tempo = 100;   // percent
    int32_t repeats = 0;   // passes after the first
    theory::Spelling spelling = theory::Spelling::Sharps; // of the notes named
};

// Plays the phrase with Play(semitones, tempo, 1, 127) on the system's MIDI
// output `device`, the built-in synthesizer started first, and prints a line
// per note: which note of how many, its name as it sounds ("C4 60"), and the
// time left (on a terminal, one line written over; counted in milliseconds,
// held at INT64_MAX rather than overflowing for any repeat count). SIGINT or SIGTERM stops the playback at
// once, the sounding note turned off, and then ends the process by that
// signal, as a shell expects. Returns 0 once the phrase has played. Raises
// BadValue for a number with no device, std::runtime_error when the output
// cannot sound (saying why), then with its notes turned off. A port that lost
// messages while its server stalled plays on; its count is raised at the end. Needs a
// QCoreApplication.
int PlayPhrase(std::unique_ptr<TMidiArray> phrase, const PlaySettings& settings);

// The same for every line of an ensemble together (TMidiEnsemble::Play),
// each on its channel with its program: the progress line counts the notes
// of all lines in the order they start, and names the one that just did.
int PlayLines(std::unique_ptr<TMidiEnsemble> lines, const PlaySettings& settings);

} // namespace cli
