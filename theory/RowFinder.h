#pragma once
// Where a twelve-tone row stands in a piece: every statement of any of its
// forms among the piece's notes, and the row that explains most of them.
// The piece is a flat list of notes, each with its part, voice, moment and
// pitch class; nothing here knows bars or files (score/RowsInScore.h finds
// them in a score).
//
// What counts as a statement. The notes of a stream (below) are taken in
// order of time; notes struck at the same moment form one slice (a chord,
// or a simultaneity of several voices). A statement of a form F (its order
// positions 1 to 12, F[1]..F[12]) is a run of consecutive slices of one
// stream, each of which is:
// - the next order positions: a slice of k distinct classes that are
//   exactly F[p]..F[p+k-1], where p is the first position not yet stated,
//   in any order within the slice (a chord is an unordered segment);
//   octave doublings count once;
// - a repeat of the slice before it (the same classes: a repeated note or
//   chord); or
// - with the slice after it, a repeat of the two slices before them (the
//   immediately repeated dyad: x y x y, as often as it comes).
// It begins with a slice of F[1] (and on), is stated once F[12] has come,
// in two slices or more (all twelve classes struck at once are an
// aggregate, no form's statement), and takes in the repeats that follow
// at once. Anything else (a class out
// of order, one that returns later, a slice that holds classes of two
// segments that are not consecutive) breaks it.
// Streams: every voice on its own; with Across::Voices also the notes of
// all voices of each part together, and with Across::Parts also those of
// all parts together, in order of onset. A statement found in a wider
// stream that holds exactly the notes of one found in a narrower one is
// that one.
// Where a run can be read from an earlier slice (leading repeats), the
// statement starts on the earliest, except that leading repeats of a
// slice that ends another statement are left to that one (x x after a
// statement ending on x: the second x begins the next); the repeats after a
// statement's twelfth position are its own unless they begin another.
// Statements may overlap: one whose first slice lies in an earlier one's
// notes, that one's last slice lying in its own, is elided with it (the
// last notes of one are the first of the next), and says so.
// Forms: the 48 of the row (theory/Rows.h), and with `multiplied` the 24
// M5P and M7P forms (an M5I or M7I form is the M7P or M5P form of the same
// level, note for note). Forms that fit the same slices (alike note for
// note, as a row whose retrograde is one of its transpositions, or apart
// only within its chords) give one statement with every label that fits.

#include "theory/Rows.h"

#include <cstdint>
#include <span>
#include <vector>

namespace theory {

// A note of a piece. Its index in the list given is how results name it.
struct PieceNote {
    int32_t part = 0;  // any numbers, the same for the notes of one part
    int32_t voice = 0; // within the part
    // In order of onset: notes of equal time are struck together. Only the
    // order counts (a caller ranks its onsets, grace notes before the note
    // they lead into).
    int64_t time = 0;
    int32_t pitchClass = 0; // any integer, taken mod 12
};

// Which streams besides each voice on its own (see above).
enum class Across { None, Voices, Parts };

// What a statement's notes run across, as rsd find --json names it: "voice"
// (one voice), "voices" (of a part) or "parts".
constexpr const char* ScopeName(Across scope)
{
    switch (scope) {
    case Across::None: return "voice";
    case Across::Voices: return "voices";
    case Across::Parts: return "parts";
    }
    return "voice";
}

struct FindOptions {
    Labels labels = Labels::Given;
    bool multiplied = false;
    Across across = Across::None;
};

struct StatementNote {
    int32_t note = 0;     // index into the notes given
    int32_t position = 0; // 0..11 in the statement's first form (a repeat: that of what it repeats)
    bool operator==(const StatementNote&) const = default;
};

struct Statement {
    // Every form whose order the notes follow, in the order P, I, R, RI, M5P,
    // M7P and by level; at least one.
    std::vector<FormLabel> forms;
    // The widest stream it needed: None, one voice; Voices, the voices of one
    // part; Parts, several parts.
    Across scope = Across::None;
    int32_t part = -1;  // of its notes; -1 when they are of several parts
    int32_t voice = -1; // of its notes; -1 when they are of several voices
    // In order of time; a slice's notes in the order of the list given.
    std::vector<StatementNote> notes;
    // Index (into the statements found) of the statement whose last notes
    // are its first, and how many notes the two share; -1 and 0 for none.
    int32_t elidedWith = -1;
    int32_t sharedNotes = 0;
};

struct Findings {
    // In order of their first note's time, then part, voice and form.
    std::vector<Statement> statements;
    // The notes that no statement holds, in the order given.
    std::vector<int32_t> uncovered;
};

// Every statement of `row`'s forms among `notes` (in any order), as above.
// Takes any number of notes; allocates for its results and for the streams.
Findings FindRow(const PitchClassRow& row, std::span<const PieceNote> notes, const FindOptions& options = {});

// A row that could explain a piece, and how much of it it does.
struct RowCandidate {
    // As its first statement in the piece states it: P0 under Labels::Given.
    PitchClassRow row{};
    int32_t covered = 0;    // notes its statements hold
    int32_t statements = 0; // statements found
};

// The rows the piece's twelve-class segments make (twelve consecutive single
// notes of a stream, leading and immediately repeated notes aside, that
// hold every class), one per row class (a row and its 47 other forms are
// one), the most promising found in full with FindRow (labels aside,
// options as given) and ranked by the notes they cover, then by their
// statements, then by where they first come; at most `most` of them. None
// where no stream holds such a segment.
std::vector<RowCandidate> ProposeRows(std::span<const PieceNote> notes, const FindOptions& options = {},
                                      int32_t most = 5);

} // namespace theory
