// The phrase files by name, on top of the formats (formats/): the questions
// and dialogs behind "prompt", and the files read and replaced whole.

#include "phrase/TSmallMorvaneClasses.h"

#include "formats/Files.h"
#include "formats/Formats.h"
#include "platform/FileIO.h"
#include "platform/Prompts.h"
#include "platform/Quoting.h"

#include <algorithm>
#include <optional>

namespace {

const char* const kPromptName = "prompt";

using Format = TMidiArray::TPhraseFileFormat;

// What each kind of file is written with, beyond the phrase.
struct SaveOptions {
    TMidiFileOptions midi;
    formats::NotationOptions notation;
};

void Save(const TMidiArray& m, const std::string& name, Format format, const SaveOptions& options)
{
    const formats::Format& f = formats::FormatOf(format);
    if (!f.writePhrase)
        formats::NotationSize(f, phrase::ViewOf(m), options.notation); // refused before the file is touched
    formats::FileSink out(name);
    if (f.writePhrase)
        f.writePhrase(phrase::ViewOf(m), out, options.midi, formats::Quoted(name));
    else
        f.writeNotation(phrase::ViewOf(m), options.notation, out);
    out.Commit();
}

// Reads `in` as `format` into the component, whole or not at all: with
// options, as an import that reports what it left out.
TMidiImport Load(TMidiArray& m, formats::ByteSource& in, Format format, const TMidiImportOptions* options)
{
    const formats::Format& f = formats::FormatOf(format);
    if (!f.readPhrase)
        formats::FailLoad(in, "a " + std::string(f.name) + " file holds no phrase to load");
    TMidiImport report;
    formats::PhraseData loaded = f.readPhrase(in, options, options ? &report : nullptr);
    try {
        phrase::TakeIn(m, std::move(loaded));
    } catch (const EPhraseTooLong&) {
        formats::FailLoadForMemory(in.Described());
    }
    return report;
}

// One voice of the score `in` holds, read as `format`, taken in whole or
// not at all.
TScoreImport LoadVoice(TMidiArray& m, formats::ByteSource& in, const formats::Format& format, int32_t part,
                       int32_t voice, TMidiImportOptions::ChordNote chord)
{
    std::string read;
    const score::Score s = formats::ReadScoreOf(in, format, true, &read);
    TScoreImport report;
    formats::PhraseData loaded;
    try {
        loaded = formats::PhraseOfVoice(s, {part, voice}, chord, in.Described(), &report);
    } catch (const EPhraseTooLong& e) {
        throw EPhraseTooLong("Cannot load " + in.Described() + ": " + e.what());
    }
    report.Read = std::move(read);
    try {
        phrase::TakeIn(m, std::move(loaded));
    } catch (const EPhraseTooLong&) {
        formats::FailLoadForMemory(in.Described());
    }
    return report;
}

// A dialog that offers these formats, the first by default, as the table
// of formats names them.
platform::FileDialogSetup DialogOffering(const std::vector<Format>& offered, bool saving)
{
    platform::FileDialogSetup setup{"", std::string(formats::FormatOf(offered.front()).extensions.front()), saving};
    for (Format f : offered)
        setup.filter += (setup.filter.empty() ? "" : "|") + formats::DialogFilter(formats::FormatOf(f));
    return setup;
}

// The name to load: FileName itself, or the one chosen in an open dialog
// for "prompt"; nothing when that dialog is cancelled.
std::optional<std::string> NameToLoad(const std::string& FileName, Format format)
{
    if (FileName != kPromptName)
        return FileName;
    auto chosen = platform::PromptService::Current().OpenFileName(DialogOffering({format}, false));
    if (!chosen)
        return std::nullopt;
    return chosen->fileName;
}

// The save behind every Save*: asks as the header says, then writes.
void SaveAs(const TMidiArray& m, const std::string& FileName, const std::vector<Format>& Offered,
            const SaveOptions& options)
{
    const std::vector<Format> offered = Offered.empty() ? std::vector<Format>{Format::Dump} : Offered;
    platform::Prompts& prompts = platform::PromptService::Current();
    std::string name = FileName;
    Format format = offered.front();
    // Whether the user agreed to replace an existing file named "prompt".
    bool promptFileAgreed = false;
    if (platform::FileExists(name)) {
        const bool yes = prompts.Confirm("Do you want to over-write the file?");
        if (!yes)
            name = kPromptName;
        else if (name == kPromptName)
            promptFileAgreed = true;
    }
    if (name == kPromptName) {
        if (auto chosen = prompts.SaveFileName(DialogOffering(offered, true))) {
            name = chosen->fileName; // the dialog asked before replacing it
            const auto index = static_cast<std::size_t>(std::max(chosen->filterIndex, 0));
            format = offered[std::min(index, offered.size() - 1)];
        } else if (platform::FileExists(name) && !promptFileAgreed) {
            // Cancelled, and "prompt" holds something nobody agreed to lose.
            return;
        }
    }
    Save(m, name, format, options);
}

} // namespace

namespace phrase {

formats::PhraseView ViewOf(const TMidiArray& m)
{
    const auto all = [](const TIntArray& a) {
        return std::span<const int32_t>(a.Data(), static_cast<std::size_t>(a.Length()));
    };
    return {all(m.Pitches), all(m.Durations), all(m.Velocities), m.Slots(), m.Channel(), m.Voice(), m.Name};
}

void TakeIn(TMidiArray& m, formats::PhraseData&& loaded)
{
    const int32_t count = loaded.Count();
    TIntArray pitches(std::move(loaded.pitches));
    TIntArray durations(std::move(loaded.durations));
    TIntArray velocities(std::move(loaded.velocities));
    // Moving the arrays in cannot fail: the phrase changes whole.
    m.Pitches = std::move(pitches);
    m.Durations = std::move(durations);
    m.Velocities = std::move(velocities);
    m.HighIndex = count - 1;
}

} // namespace phrase

void TMidiArray::SaveToFile(const std::string& FileName) { SaveToFileAs(FileName, {TPhraseFileFormat::Dump}); }

void TMidiArray::SaveToMidiFile(const std::string& FileName)
{
    SaveToFileAs(FileName, {TPhraseFileFormat::MidiFile});
}

void TMidiArray::SaveToMidiFile(const std::string& FileName, const TMidiFileOptions& Options)
{
    SaveAs(*this, FileName, {TPhraseFileFormat::MidiFile}, {Options, {}});
}

void TMidiArray::SaveToFileAs(const std::string& FileName, const std::vector<TPhraseFileFormat>& Offered)
{
    SaveAs(*this, FileName, Offered, {});
}

void TMidiArray::SaveToMusicXmlFile(const std::string& FileName, const formats::NotationOptions& Options)
{
    SaveAs(*this, FileName, {TPhraseFileFormat::MusicXml}, {{}, Options});
}

void TMidiArray::SaveToLilyPondFile(const std::string& FileName, const formats::NotationOptions& Options)
{
    SaveAs(*this, FileName, {TPhraseFileFormat::LilyPond}, {{}, Options});
}

std::string TMidiArray::MusicXmlText(const formats::NotationOptions& Options) const
{
    formats::NotationSize(formats::FormatOf(TPhraseFileFormat::MusicXml), phrase::ViewOf(*this), Options);
    formats::StringSink out;
    formats::WriteMusicXml(phrase::ViewOf(*this), Options, out);
    return std::move(out.bytes);
}

std::string TMidiArray::LilyPondText(const formats::NotationOptions& Options) const
{
    formats::NotationSize(formats::FormatOf(TPhraseFileFormat::LilyPond), phrase::ViewOf(*this), Options);
    formats::StringSink out;
    formats::WriteLilyPond(phrase::ViewOf(*this), Options, out);
    return std::move(out.bytes);
}

void TMidiArray::LoadFromFile(const std::string& FileName)
{
    if (const auto name = NameToLoad(FileName, Format::Dump)) {
        formats::FileSource in(*name);
        Load(*this, in, Format::Dump, nullptr);
    }
}

void TMidiArray::LoadFromMidiFile(const std::string& FileName)
{
    if (const auto name = NameToLoad(FileName, Format::MidiFile)) {
        formats::FileSource in(*name);
        Load(*this, in, Format::MidiFile, nullptr);
    }
}

TMidiImport TMidiArray::LoadFromMidiFile(const std::string& FileName, const TMidiImportOptions& Options)
{
    if (const auto name = NameToLoad(FileName, Format::MidiFile)) {
        formats::FileSource in(*name);
        return Load(*this, in, Format::MidiFile, &Options);
    }
    return {};
}

TMidiImport TMidiArray::LoadFromSource(formats::ByteSource& In, TPhraseFileFormat Format,
                                       const TMidiImportOptions& Options)
{
    return Load(*this, In, Format, &Options);
}

TScoreImport TMidiArray::LoadFromScoreFile(const std::string& FileName, int32_t Part, int32_t Voice,
                                           TMidiImportOptions::ChordNote Chord)
{
    std::string name = FileName;
    if (FileName == kPromptName) {
        std::vector<Format> offered;
        for (const formats::Format* f : formats::ScoreReaders())
            offered.push_back(f->id);
        auto chosen = platform::PromptService::Current().OpenFileName(DialogOffering(offered, false));
        if (!chosen)
            return {};
        name = chosen->fileName;
    }
    const formats::Format* format = formats::FormatOfName(name);
    if (format == nullptr || format->readScore == nullptr)
        formats::FailLoad(formats::Quoted(name),
                          "its name is not that of a score (" + formats::ExtensionsText(formats::ScoreReaders()) + ")");
    formats::FileSource in(name);
    return LoadVoice(*this, in, *format, Part, Voice, Chord);
}

TScoreImport TMidiArray::LoadScoreFromSource(formats::ByteSource& In, TPhraseFileFormat Format, int32_t Part,
                                             int32_t Voice, TMidiImportOptions::ChordNote Chord)
{
    return LoadVoice(*this, In, formats::FormatOf(Format), Part, Voice, Chord);
}
