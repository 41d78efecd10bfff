#pragma once
// Notes placed in musical time, gathered into the voices a musician would
// write them in: notes struck together that end together are a chord, one
// that overlaps another goes to a voice of its own, and a note the grid
// made vanish leads, as a grace note, into the note that starts there.

#include "score/Lines.h"
#include "score/Score.h"

#include <cstdint>
#include <span>
#include <vector>

namespace score {

struct PlacedNote {
    Fraction on, off; // off == on: the note vanished on its grid
    Fraction step;    // the grid's step at `on`: the length a vanished note keeps where nothing starts there
    int32_t key = 60, velocity = 80;
    // When the note was struck, in the caller's own units (ticks,
    // milliseconds): grace notes struck together are one chord.
    int64_t struck = 0;
};

// The voices of `notes`, given in order of onset (of one onset, in any
// order). Of the notes of one onset the longest, then the highest, comes
// first; chords go to the first voice free when they start (the one with
// the highest note first), a new voice where none is. The grace notes at an
// onset lead into the first chord there, in the order given, one written
// as an eighth and a group as sixteenths; *graceNotes (which may be null)
// counts them. Every voice is in order without overlaps.
std::vector<Voice> VoicesOf(std::span<const PlacedNote> notes, int64_t* graceNotes = nullptr);

// Lines of notes as they sound, in milliseconds from the start of `frame`
// (as LinesOf gives them), written back into its time through its tempo
// map (past its last change, the last tempo goes on): a boundary that falls
// on the millisecond of one of `known` (the moments the lines were taken
// from) stands there exactly, and every other goes to the nearest point of
// the frame's Grid or, with `step` above 0, to the nearest multiple of
// `step`; then the notes are gathered into voices by VoicesOf, every event
// on staff 1.
struct Retimed {
    std::vector<Voice> voices;
    Fraction end;           // where the last line ends
    int64_t graceNotes = 0; // notes the grid made grace notes
};
// Raises std::invalid_argument for lines that last past Grid::kLatest.
Retimed VoicesOfLines(const Score& frame, std::span<const std::vector<TimedNote>> lines,
                      std::span<const Fraction> known, Fraction step = 0);

} // namespace score
