#pragma once
// Notes named as they sound, for people: scientific pitch notation on MIDI
// note numbers, where note 60 is "C4", 69 "A4" and 21 "A0". This is how
// every text, picture and score shows a note. (The component's own
// NoteNameToNumber and NoteNumberToName keep their convention: they count a
// pitch, one more than the note it sounds, so their "C5" is note 59, B3 here.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace theory {

enum class Spelling { Sharps, Flats };

// A pitch class, 0 (C) to 11 (B): "C", "C#" or "Db", ... "B". Any integer
// is taken modulo 12.
std::string PitchClassName(int32_t pitchClass, Spelling spelling = Spelling::Sharps);

// A MIDI note, 0 to 127, with its octave: 0 is "C-1", 60 "C4", 127 "G9".
// Other numbers give "?".
std::string NoteName(int32_t note, Spelling spelling = Spelling::Sharps);

// A pitch class from its name, in any case: a letter and at most one "#" or
// "b", or the printed sharp and flat "♯" and "♭", so "Bb", "B♭", "a#", "E#"
// (5) and "Cb" (11). Nothing for anything else.
std::optional<int32_t> ParsePitchClass(std::string_view name);

// A MIDI note from a name with its octave ("C4", "Bb3", "F♯-1"): nothing
// unless a pitch class name then an octave from -1 to 9 that together give
// a note 0 to 127.
std::optional<int32_t> ParseNoteName(std::string_view name);

} // namespace theory
