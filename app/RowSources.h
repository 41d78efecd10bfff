#pragma once
// Where the workbench takes a row from, and how it names classes: the
// phrase's first twelve notes, a file, a seed, or text typed in.

#include "formats/Formats.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "theory/Rows.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// How the matrix, the field and the analysis name pitch classes: with
// sharps, with flats, or as numbers (0 to 9, T, E; C is 0).
enum class Naming { Sharps, Flats, Numbers };
std::string ClassText(int32_t pitchClass, Naming naming);
// The twelve classes, apart by spaces, as the field shows them and reads
// them back.
std::string RowText(const theory::PitchClassRow& row, Naming naming);

// The row of `phrase`'s first twelve notes, as they sound; nothing, with
// `reason` set to a sentence for the user, when they make none.
std::optional<theory::PitchClassRow> RowOfPhrase(const TMidiArray& phrase, std::string* reason);

// The formats a row is taken from: those that hold a phrase or a score,
// in the table's order.
std::vector<const formats::Format*> RowReaders();

// The row of a file's first twelve notes, rests left out: a phrase file
// (.tnd, .mid) as the window loads it, or a score (MusicXML, .mxl), its
// first part's first voice, the highest note of a chord, a tied note once.
// Raises the loader's errors, naming the file, and ENotARow (its message a
// sentence that says what the notes lack) where they make none.
theory::PitchClassRow RowOfFile(const std::string& fileName);

// The row that `rsd row --seed SEED` makes, on every machine. The random
// source of the rest of the program is neither drawn on nor seeded.
theory::PitchClassRow RowOfSeed(uint64_t seed);

} // namespace app
