#pragma once
// Rows in scores, for the component's users: every statement of a row's
// forms in a score file, as rsd find lists them (theory/RowFinder.h says
// what counts as a statement).

#include "theory/RowFinder.h"

#include <cstdint>
#include <string>
#include <vector>

class TMidiArray;

// Which form is P0 (the row as given, or the form on C), and which notes
// a statement may run across (each voice alone, the voices of a part, or
// the parts).
using TRowLabels = theory::Labels;
using TRowAcross = theory::Across;

struct TRowFindOptions {
    TRowLabels Labels = TRowLabels::Given;
    bool Multiplied = false; // also the M5P and M7P forms
    TRowAcross Across = TRowAcross::None;
};

// A note of a statement: its part and voice (from 1), its number in its
// voice (from 1, in order of time, a chord's notes from the lowest; a tie's
// continuation is no note), and its order position in the form (1..12).
struct TRowStatementNote {
    int32_t Part = 1, Voice = 1, Note = 1, Order = 1;
};

struct TRowStatement {
    std::vector<std::string> Forms; // "P0", "RI5": every form that fits, the first the one Order counts in
    int32_t Part = 0;  // of its notes, from 1; 0 when they are of several parts
    int32_t Voice = 0; // of its notes, from 1; 0 when they are of several voices
    // Where its first and last notes are: the bar as printed, and the beat
    // from 1 as score::BeatText writes it ("2.5", "1+1/3").
    int32_t FirstBar = 1, LastBar = 1;
    std::string FirstBeat, LastBeat;
    std::vector<TRowStatementNote> Notes; // in order of time
    // The statement (an index into those returned) whose last notes are
    // this one's first, and how many they share; -1 and 0 for none.
    int32_t ElidedWith = -1;
    int32_t SharedNotes = 0;
};

// Every statement of the row that Row's notes make (its sounding notes in
// order, rests left out) in the score ScoreFile: a MIDI file or MusicXML
// (every part), or a dump (one voice, on a musician's grid), by its
// extension; in order of time. Raises ENotARow when Row's notes are no row,
// platform::EFileFormatError for a file of no such kind or one its reader
// refuses, platform::EInOutError for the system's failures.
std::vector<TRowStatement> FindRowInScore(const TMidiArray& Row, const std::string& ScoreFile,
                                          const TRowFindOptions& Options = {});
