// Notes by name, octave and dynamic mark.

#include "phrase/MidiMessages.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "theory/Dynamics.h"
#include "theory/Pitch.h"

#include <string_view>

namespace {

struct NoteName {
    std::string_view name;
    int32_t semitone;
};

// Only these spellings: no e-sharp, c-flat, doubles or other letters.
constexpr NoteName kNoteNames[] = {
    {"c", 0},
    {"c#", 1}, {"db", 1},
    {"d", 2},
    {"d#", 3}, {"eb", 3},
    {"e", 4},
    {"f", 5},
    {"f#", 6}, {"gb", 6},
    {"g", 7},
    {"g#", 8}, {"ab", 8},
    {"a", 9},
    {"a#", 10}, {"bb", 10},
    {"b", 11},
};

// Naming a pitch takes each semitone's first spelling, so all twelve must be
// there, in order.
constexpr bool FirstSpellingsRunInOrder()
{
    int32_t next = 0;
    for (const auto& entry : kNoteNames)
        if (entry.semitone == next)
            ++next;
        else if (entry.semitone > next)
            return false;
    return next == 12;
}
static_assert(FirstSpellingsRunInOrder());

constexpr int32_t kRest = 255;
constexpr int32_t kUnknownName = -1;
constexpr int32_t kDefaultVelocity = 80;

// ASCII only, so the result never depends on the locale.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Compared as written, case and all; "mf" is the default's own level.
int32_t VelocityOf(std::string_view mark) { return theory::VelocityOfMark(mark).value_or(kDefaultVelocity); }

} // namespace

int32_t NoteNameToNumber(const std::string& Name, int32_t Octave)
{
    const std::string lowered = AsciiLower(Name);
    if (lowered == "rest")
        return kRest;
    for (const auto& entry : kNoteNames) {
        if (entry.name != lowered)
            continue;
        // Any octave is accepted, so the product may leave the 32-bit range;
        // it wraps rather than overflowing.
        auto number = static_cast<int32_t>(12u * static_cast<uint32_t>(Octave) +
                                           static_cast<uint32_t>(entry.semitone));
        if (number > 127)
            number -= 12; // once only: a far octave stays out of range
        return number;
    }
    return kUnknownName;
}

std::string NoteNumberToName(int32_t Pitch)
{
    // Division rounded down, so a negative pitch lies in the octave below.
    const int32_t semitone = theory::Mod12(Pitch);
    const auto octave = static_cast<int32_t>((int64_t{Pitch} - semitone) / 12);
    std::string name;
    for (const auto& entry : kNoteNames)
        if (entry.semitone == semitone) {
            name = entry.name;
            break;
        }
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name + std::to_string(octave);
}

void TMidiArray::NoteOnByName(const std::string& Name, int32_t Octave, const std::string& Dynamic)
{
    int32_t pitch = NoteNameToNumber(Name, Octave);
    int32_t velocity = VelocityOf(Dynamic);
    if (pitch == kRest) {
        // A silent note-on for note number 0.
        pitch = 1;
        velocity = 0;
    }
    if (!FireNoteStart(pitch))
        return;
    // Sent directly: an override of NoteOn is not involved and OnNoteStart
    // has already fired.
    Send(phrase::NoteOnMessage(channel_, pitch, velocity));
}

void TMidiArray::NoteOffByName(const std::string& Name, int32_t Octave)
{
    // No rest substitution on the way out.
    const int32_t pitch = NoteNameToNumber(Name, Octave);
    if (!FireNoteStop())
        return;
    Send(phrase::NoteOffMessage(channel_, pitch));
}

void TMidiArray::PlayNoteByName(const std::string& Name, int32_t Octave, int32_t Duration,
                                const std::string& Dynamic)
{
    const platform::ComponentWatch self(*this); // a handler may destroy us
    NoteOnByName(Name, Octave, Dynamic);
    // Worked out afresh, without the rest substitution of the note-on.
    if (!self.Gone())
        StartNoteTimer(NoteNameToNumber(Name, Octave), Duration);
}
