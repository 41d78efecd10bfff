#include "theory/PitchNames.h"

#include "theory/Pitch.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>

namespace theory {
namespace {

constexpr std::array<const char*, 12> kSharps = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr std::array<const char*, 12> kFlats = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
constexpr int32_t kLetterClasses[] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g

constexpr std::string_view kSharpSign = "\xE2\x99\xAF", kFlatSign = "\xE2\x99\xAD"; // U+266F, U+266D

// The accidental at the start of `text`, as typed ("#", "b") or as printed
// (three bytes of UTF-8 each): its shift in semitones and its length in
// bytes; (0, 0) for none.
std::pair<int32_t, std::size_t> AccidentalAt(std::string_view text)
{
    if (text.starts_with('#') || text.starts_with(kSharpSign))
        return {1, text[0] == '#' ? 1 : 3};
    if (text.starts_with('b') || text.starts_with(kFlatSign))
        return {-1, text[0] == 'b' ? 1 : 3};
    return {0, 0};
}

// The pitch class at the start of `name`, and how many bytes it took.
std::optional<std::pair<int32_t, std::size_t>> LeadingClass(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (letter < 'a' || letter > 'g')
        return std::nullopt;
    const auto [shift, length] = AccidentalAt(name.substr(1));
    return std::make_pair(Mod12(kLetterClasses[letter - 'a'] + shift), 1 + length);
}

} // namespace

std::string PitchClassName(int32_t pitchClass, Spelling spelling)
{
    const auto& names = spelling == Spelling::Flats ? kFlats : kSharps;
    return names[static_cast<std::size_t>(Mod12(pitchClass))];
}

std::string NoteName(int32_t note, Spelling spelling)
{
    if (note < 0 || note > 127)
        return "?";
    return PitchClassName(ClassOfNote(note), spelling) + std::to_string(note / 12 - 1);
}

std::optional<int32_t> ParsePitchClass(std::string_view name)
{
    const auto lead = LeadingClass(name);
    if (!lead || lead->second != name.size())
        return std::nullopt;
    return lead->first;
}

std::optional<int32_t> ParseNoteName(std::string_view name)
{
    const auto lead = LeadingClass(name);
    if (!lead)
        return std::nullopt;
    // The letter's own octave: B#3 is C4, Cb4 is B3.
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    const int32_t natural = kLetterClasses[letter - 'a'];
    const int32_t shift = AccidentalAt(name.substr(1)).first;
    const std::string_view octaveText = name.substr(lead->second);
    int32_t octave = 0;
    const auto [stop, error] = std::from_chars(octaveText.data(), octaveText.data() + octaveText.size(), octave);
    if (octaveText.empty() || error != std::errc() || stop != octaveText.data() + octaveText.size() || octave < -1 ||
        octave > 9)
        return std::nullopt;
    const int32_t note = (octave + 1) * 12 + natural + shift;
    if (note < 0 || note > 127)
        return std::nullopt;
    return note;
}

} // namespace theory
