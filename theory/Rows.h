#pragma once
// Twelve-tone rows as a serialist studies them, in pitch classes: the one
// check of a row, a row read from text, its 48 labelled forms under either
// labelling, one form by its label, and its 12 x 12 matrix. Nothing here
// knows about octaves or playback: pitch class 0 is C, 11 is B, of the notes
// as they sound (theory/Pitch.h). Set classes and the analysis of a row are
// in theory/SetClasses.h and theory/RowAnalysis.h.

#include "theory/Pitch.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace theory {

// A twelve-tone row: the pitch classes 0..11, each once, in order.
using PitchClassRow = std::array<int32_t, kPitchClasses>;

// Raised where classes or pitches are no twelve-tone row; the message names
// the problem (the count, or the repeated and the missing classes).
class ENotARow : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Where each class stands in a list: the one check of a row, which those
// who refuse a list word as their readers need.
struct RowCheck {
    std::size_t count = 0; // classes in the list
    // The places (from 0) where each class stands, in order. (Not "slots":
    // Qt defines that word away in every file that includes it first.)
    std::array<std::vector<std::size_t>, kPitchClasses> positions;
    // Twelve classes, each once.
    bool IsRow() const;
    // The classes that do not stand in the list, upwards.
    std::vector<int32_t> Missing() const;
    // The row the list is, where IsRow().
    PitchClassRow Row() const;
};
// Any integers, each taken mod 12.
RowCheck CheckRow(std::span<const int32_t> classes);

// Pitch classes typed by a person, apart by spaces or commas: numbers, 0..11
// with T or A for 10 and E or B for 11, or names ("Bb", "F#", in any case);
// a list with any digit in it is read as numbers. Raises
// std::invalid_argument naming the first that is neither: "\"H\" is not a
// pitch class", "\"12\" is not a pitch class (0 to 11, T or A for 10, E or B
// for 11)".
struct TypedClasses {
    std::vector<int32_t> classes; // as typed, repeats kept
    bool numbers = false;         // typed as numbers, not names
    bool flats = false;           // a name with a flat among them
};
TypedClasses ReadClasses(std::string_view text);

// The row that these notes (or classes; any integer, taken mod 12) make.
// Raises ENotARow naming each fault in numbers: "pitch class 7 twice; 4
// missing", "13 pitch classes, not 12".
PitchClassRow RowOf(std::span<const int32_t> notes);

// A row typed by a person: twelve classes apart by spaces or commas. Either
// numbers, 0..11 with T or A for 10 and E or B for 11 ("0 11 7 8 3 1 2 T 6
// 5 4 9"), or names ("Bb F C B A F# C# D# G Ab D E", or "B♭ … F♯" with the
// signs as printed); a list with any digit in it is read as numbers.
// Raises ENotARow with the fault, naming classes as the list does: "\"H\"
// is not a pitch class", "pitch class G twice; E missing".
PitchClassRow ParseRow(std::string_view text);

// Which form is P0. Given: the row as given (a row on G has P0 on G);
// FromC: the form that begins on C (a row on G is P7).
enum class Labels { Given, FromC };

// P, I, R, RI as usual. M5 and M7 multiply each interval from the form's
// first class by 5 or 7 (turning semitones into fourths or fifths); M5I and
// M7I are their inversions. (Since 7 = -5 mod 12, an M5I form holds the
// same classes as the M7 form of its level, and an M7I form as the M5 one.)
enum class FormKind { P, I, R, RI, M5, M7, M5I, M7I };

// A form's label: its kind and level, 0..11. The level of a P, I or M form
// is the class it begins on, and of an R or RI form that of the P or I form
// it reverses, counted in semitones up from C (FromC) or from the row's
// first class (Given).
struct FormLabel {
    FormKind kind = FormKind::P;
    int32_t level = 0;
    bool operator==(const FormLabel&) const = default;
};

// A set of the 48 forms P0..P11, I0..I11, R0..R11 and RI0..RI11, one bit
// each; it lists them in that order.
class FormSet {
public:
    static constexpr bool Holds(FormLabel label)
    {
        return static_cast<int>(label.kind) <= static_cast<int>(FormKind::RI) && label.level >= 0 &&
               label.level < kPitchClasses;
    }
    // Only the 48; anything else is left out.
    constexpr void Add(FormLabel label)
    {
        if (Holds(label))
            bits_ |= uint64_t{1} << Bit(label);
    }
    constexpr bool Contains(FormLabel label) const { return Holds(label) && ((bits_ >> Bit(label)) & 1u); }
    constexpr int32_t Size() const { return std::popcount(bits_); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr bool operator==(const FormSet&) const = default;

    class Iterator {
    public:
        using value_type = FormLabel;
        using difference_type = std::ptrdiff_t;
        constexpr Iterator() = default;
        constexpr explicit Iterator(uint64_t rest) : rest_(rest) {}
        constexpr FormLabel operator*() const
        {
            const int32_t bit = std::countr_zero(rest_);
            return {static_cast<FormKind>(bit / kPitchClasses), bit % kPitchClasses};
        }
        constexpr Iterator& operator++()
        {
            rest_ &= rest_ - 1;
            return *this;
        }
        constexpr Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        constexpr bool operator==(const Iterator&) const = default;

    private:
        uint64_t rest_ = 0;
    };
    constexpr Iterator begin() const { return Iterator(bits_); }
    constexpr Iterator end() const { return Iterator(0); }

private:
    static constexpr int32_t Bit(FormLabel label)
    {
        return static_cast<int32_t>(label.kind) * kPitchClasses + label.level;
    }
    uint64_t bits_ = 0;
};

// "P0", "RI11"; the M forms as "M5P3", "M7P0", "M5I3", "M7I11".
std::string LabelText(FormLabel label);
// A label as LabelText writes it, in any case, with T or E allowed for 10 or
// 11. Nothing for anything else.
std::optional<FormLabel> ParseFormLabel(std::string_view text);

// "P", "I", "R" or "RI", in any case; nothing for anything else.
std::optional<FormKind> ParseFormKind(std::string_view text);

// One form of `row`, labelled under `labels`.
PitchClassRow Form(const PitchClassRow& row, FormLabel label, Labels labels);

struct LabelledForm {
    FormLabel label;
    PitchClassRow classes;
};
// The 48 forms: P0..P11, I0..I11, R0..R11, RI0..RI11, in that order.
std::vector<LabelledForm> Forms(const PitchClassRow& row, Labels labels);

// The 12 x 12 matrix, as composers read it: row 0 is the row (P0), column
// 0 its inversion (I0), and row r the prime form that starts on column 0's
// r-th class: M[r][c] = (row[c] + row[0] - row[r]) mod 12. Rows read right
// to left are retrogrades, columns read downwards inversions and upwards
// retrograde inversions; the diagonal holds row[0].
using Matrix = std::array<PitchClassRow, kPitchClasses>;
Matrix MatrixOf(const PitchClassRow& row);

// The matrix with the labels of its 48 forms on its four sides, under
// `labels`: row r is the P form left[r] read left to right and its R form
// right[r] read right to left; column c is the I form top[c] read downwards
// and its RI form bottom[c] read upwards.
struct LabelledMatrix {
    Matrix cells{};
    std::array<FormLabel, kPitchClasses> left{}, right{}, top{}, bottom{};
    bool operator==(const LabelledMatrix&) const = default;
};
LabelledMatrix LabelMatrix(const PitchClassRow& row, Labels labels);

// A cell of the matrix: {row, column}, each 0..11.
using MatrixCell = std::pair<int32_t, int32_t>;
// The cells a form of P, I, R or RI sounds, in the order it sounds them;
// nothing for the M forms, which the matrix does not hold.
std::optional<std::array<MatrixCell, kPitchClasses>> CellsOfForm(const LabelledMatrix& matrix, FormLabel label);

} // namespace theory
