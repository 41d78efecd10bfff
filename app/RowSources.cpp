#include "app/RowSources.h"

#include "formats/Files.h"
#include "formats/Formats.h"
#include "platform/Quoting.h"
#include "platform/Random.h"
#include "theory/PitchNames.h"

#include <algorithm>
#include <vector>

namespace app {
namespace {

constexpr int32_t kNotes = theory::kPitchClasses;

// The first twelve notes of a line of MIDI notes as a row, or ENotARow
// saying in a sentence what the notes of `whose` ("the phrase") lack.
theory::PitchClassRow RowOfNotes(const std::vector<int32_t>& notes, const std::string& Whose,
                                 const std::string& whose)
{
    if (static_cast<int32_t>(notes.size()) < kNotes)
        throw theory::ENotARow(Whose + " has " + std::to_string(notes.size()) + " notes: a row needs twelve.");
    try {
        return theory::RowOf(std::vector<int32_t>(notes.begin(), notes.begin() + kNotes));
    } catch (const theory::ENotARow& e) {
        throw theory::ENotARow("The first twelve notes of " + whose + " are no twelve-tone row: " + e.what() + ".");
    }
}

// The first part's first voice, a chord by its highest note, a tied note once.
std::vector<int32_t> NotesOfScore(const score::Score& s)
{
    std::vector<int32_t> notes;
    if (s.parts.empty() || s.parts.front().voices.empty())
        return notes;
    std::vector<int32_t> tiedOn; // the keys the event before tied into this one
    for (const score::Event& e : s.parts.front().voices.front().events) {
        if (static_cast<int32_t>(notes.size()) >= kNotes)
            break;
        std::vector<int32_t> tied;
        int32_t highest = -1;
        bool continued = false;
        for (const score::Note& n : e.notes) {
            if (n.tieToNext)
                tied.push_back(n.key);
            if (n.key > highest) {
                highest = n.key;
                continued = std::find(tiedOn.begin(), tiedOn.end(), n.key) != tiedOn.end();
            }
        }
        tiedOn = tied;
        if (highest >= 0 && !continued)
            notes.push_back(highest);
    }
    return notes;
}

} // namespace

std::string ClassText(int32_t pitchClass, Naming naming)
{
    switch (naming) {
    case Naming::Flats: return theory::PitchClassName(pitchClass, theory::Spelling::Flats);
    case Naming::Numbers: return theory::PitchClassNumber(pitchClass);
    case Naming::Sharps: break;
    }
    return theory::PitchClassName(pitchClass, theory::Spelling::Sharps);
}

std::string RowText(const theory::PitchClassRow& row, Naming naming)
{
    std::string text;
    for (const int32_t c : row)
        text += (text.empty() ? "" : " ") + ClassText(c, naming);
    return text;
}

std::optional<theory::PitchClassRow> RowOfPhrase(const TMidiArray& phrase, std::string* reason)
{
    const int32_t filled = std::min(phrase.Slots(), kNotes);
    std::vector<int32_t> notes;
    for (int32_t i = 0; i < filled; ++i) {
        if (phrase.Pitches[i] <= 0) {
            *reason = "Note " + std::to_string(i + 1) + " of the phrase is a rest: a row needs twelve notes.";
            return std::nullopt;
        }
        notes.push_back(theory::NoteOfPitch(phrase.Pitches[i])); // the note it sounds
    }
    try {
        return RowOfNotes(notes, "The phrase", "the phrase");
    } catch (const theory::ENotARow& e) {
        *reason = e.what();
        return std::nullopt;
    }
}

std::vector<const formats::Format*> RowReaders()
{
    std::vector<const formats::Format*> readers;
    for (const formats::Format& f : formats::AllFormats())
        if (f.readPhrase != nullptr || f.readScore != nullptr)
            readers.push_back(&f);
    return readers;
}

theory::PitchClassRow RowOfFile(const std::string& fileName)
{
    const formats::Format* format = formats::FormatOfName(fileName);
    const std::string whose = platform::QuotedName(fileName);
    if (format == nullptr || (format->readPhrase == nullptr && format->readScore == nullptr))
        throw platform::EInOutError("Cannot take a row from " + whose + ": not a phrase or a score (" +
                                    formats::ExtensionsText(RowReaders()) + ")");
    std::vector<int32_t> notes;
    formats::FileSource in(fileName);
    if (format->readPhrase != nullptr) {
        TMidiArray phrase(nullptr);
        phrase.LoadFromSource(in, format->id, TMidiImportOptions{});
        for (int32_t i = 0; i < phrase.Slots() && static_cast<int32_t>(notes.size()) < kNotes; ++i)
            if (phrase.Pitches[i] > 0) // rests are no part of a row
                notes.push_back(theory::NoteOfPitch(phrase.Pitches[i]));
    } else {
        notes = NotesOfScore(format->readScore(in, nullptr));
    }
    return RowOfNotes(notes, whose, whose);
}

theory::PitchClassRow RowOfSeed(uint64_t seed)
{
    platform::DefaultRandom random;
    const platform::RandomService::Scope scope(random);
    TMidiArray phrase(nullptr); // seeds the source in scope from the clock
    random.Seed(seed);
    // As rsd row makes it; only the order of the classes matters here.
    phrase.MakeRow(5);
    std::vector<int32_t> classes;
    for (int32_t i = 0; i < kNotes; ++i)
        classes.push_back(phrase.Pitches[i]);
    return theory::RowOf(classes);
}

} // namespace app
