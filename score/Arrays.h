#pragma once
// Arrays of a row's forms: voices that state forms in turn, in one rhythm,
// laid out as a score; and the time spans in which the voices together
// complete an aggregate.

#include "score/Score.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace score {

// One step of a rhythm: a note's value or a rest's, in whole notes, > 0.
struct RhythmStep {
    Fraction value;
    bool rest = false;
    bool operator==(const RhythmStep&) const = default;
};

struct ArrayVoice {
    std::string name;             // the part's name (UTF-8); may be empty
    std::vector<int32_t> classes; // its forms' classes, in turn, 0..11
    int32_t octave = 4;           // notes from C to B of this octave (C4 is MIDI note 60)
};

struct ArrayOptions {
    double quartersPerMinute = 120;
    theory::TimeSignature signature{4, 4};
    int32_t velocity = 80; // 1..127
    // One part of two staves, the upper half of the voices (the odd one
    // among them) on the upper staff; otherwise a part for each voice, on a
    // channel of its own (past the drums' channel 10).
    bool piano = false;
};

// The voices as a score from 0: each voice steps through the rhythm from
// its start, over and over, a note step taking its next class and a rest
// step none, until its classes are all stated; the score ends where its
// longest voice does. Raises std::invalid_argument for no voice, a voice
// without classes, a rhythm without a note step or with a value not above
// 0, more than 15 voices in parts of their own (the channels but the
// drums'), or a score Check would refuse (a key past 127, a tempo not
// above 0).
Score ArrayOf(std::span<const ArrayVoice> voices, std::span<const RhythmStep> rhythm, const ArrayOptions& options);

// A time span in which the score's notes together hold all twelve classes.
struct Aggregate {
    Fraction from;  // the onset of its first note
    Fraction until; // the end of the last note that completes it
    // The voices its notes are in, as (part, voice) indices, in order.
    std::vector<std::pair<int32_t, int32_t>> voices;
};

// The aggregates of the score, found from its start: the notes struck from
// one moment on, until the first moment at which they hold all twelve
// classes (every note struck then among them), are one; the next is sought
// from the next onset after that moment. Notes struck together go into one
// aggregate; a tie's continuation is no new note.
std::vector<Aggregate> AggregatesOf(const Score& score);

} // namespace score
