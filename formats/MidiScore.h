#pragma once
// A Standard MIDI File read as a score: every track and channel with notes
// a part, in the file's own musical time.

#include "formats/Bytes.h"
#include "score/Score.h"

#include <cstdint>
#include <span>
#include <string>

namespace formats {

// What reading a file as a score changed or left out, each counted.
struct MidiScoreImport {
    int64_t boundariesRounded = 0; // note boundaries off the file's notated grid, put on it
    double largestMove = 0;    // the furthest one went, in quarter notes
    int64_t graceNotes = 0;    // notes too short for the grid, written as grace notes
    int64_t notesUnended = 0;  // notes without a note-off, ended with their track
    int64_t metersMoved = 0;   // time signatures off a bar line, moved to the next one
    int64_t programChanges = 0; // program changes after a part's first, not kept
    int64_t controllers = 0;    // control changes, pitch bends and pressure, not kept
    bool beatChosen = false;    // SMPTE time: the beat was found from the notes
    // One line naming each of the above that happened, with its count;
    // empty when none did.
    std::string Summary() const;
};

// How a file is read as a score.
struct MidiScoreOptions {
    // Every note boundary at its own tick, none put on a grid: the file as
    // it sounds, to play it rather than to write it (a performance keeps its
    // timing). Files in SMPTE time, which have no ticks of a beat, still go
    // on the grid.
    bool asPlayed = false;
};

// The most notes a file read as a score may hold: ten times a long
// orchestral score, and a model of some hundred megabytes, where a file of
// the size allowed could claim three hundred million.
inline constexpr int64_t kMaxScoreNotes = 1'000'000;

// Format 0 or 1, as ReadMidiFile takes them, every event checked the same
// way. Each track and channel with notes becomes a part, in the order of
// tracks and then channels: named after its track (its instrument where
// it has no name; bytes that are not UTF-8 read as Latin-1), with its
// channel's first program and the channel.
// Time is the file's own: a tick is 1/(4 x division) of a whole note, the
// tempo map, time and key signatures are the file's (a time signature off
// the bar lines of the one before it marks a pickup where it can, or moves
// to the next bar line; a key signature before the first note holds from
// the start). Onsets and ends stay exactly where they lie where a part's
// onsets are on a notated grid (multiples of a 64th, of the 48th of a
// quarter or of a quintuplet or septuplet 32nd, as notation programs
// write); a part whose onsets are not, a performance, goes on the grid of
// score::Grid, and so does any boundary off it (abc2midi's ticks before
// and after each note). A note that the grid makes vanish is a grace note
// of the one it leads into. Notes struck together that end together are a
// chord; one that overlaps another goes to a voice of its own, the highest
// line first. SMPTE time has no beat: one is found from the notes
// (theory::ChooseExactBeat). Raises EFileFormatError naming the source and
// the problem (a file past kMaxMidiFileSize or kMaxScoreNotes, a malformed
// event), EInOutError for the system's failures, EPhraseTooLong when memory
// runs out.
// With options.asPlayed, a boundary off the notated grid stays where it
// lies, and none is counted as rounded.
score::Score ReadMidiScore(ByteSource& in, MidiScoreImport* report = nullptr, const MidiScoreOptions& options = {});
score::Score ReadMidiScore(std::span<const unsigned char> bytes, const std::string& described,
                           MidiScoreImport* report = nullptr, const MidiScoreOptions& options = {});

} // namespace formats
