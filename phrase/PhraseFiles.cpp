// What saving and loading share, whatever the format: the questions and
// dialogs behind "prompt", and taking a loaded phrase in.

#include "phrase/PhraseFiles.h"

#include "platform/FileIO.h"
#include "platform/Prompts.h"

#include <algorithm>

namespace {

const char* const kPromptName = "prompt";

using Format = TMidiArray::TPhraseFileFormat;

struct FormatInfo {
    const char* filter;
    const char* extension;
};

FormatInfo Info(Format format)
{
    switch (format) {
    case Format::MidiFile:
        return {"Standard MIDI File|*.mid", "mid"};
    case Format::MusicXml:
        return {"MusicXML|*.musicxml", "musicxml"};
    case Format::LilyPond:
        return {"LilyPond|*.ly", "ly"};
    case Format::Dump:
        break;
    }
    return {"Morvane Memory Dump|*.tnd", "tnd"};
}

void Save(const TMidiArray& m, const std::string& name, Format format, const phrase::NotationOptions& options)
{
    switch (format) {
    case Format::MidiFile:
        phrase::SaveMidiFile(m, name);
        return;
    case Format::MusicXml:
        phrase::SaveMusicXml(m, name, options);
        return;
    case Format::LilyPond:
        phrase::SaveLilyPond(m, name, options);
        return;
    case Format::Dump:
        break;
    }
    phrase::SaveDump(m, name);
}

// The save behind every Save*: asks as the header says, then writes.
void SaveAs(const TMidiArray& m, const std::string& FileName, const std::vector<Format>& Offered,
            const phrase::NotationOptions& options);

// The name to load: FileName itself, or the one chosen in an open dialog
// for "prompt"; nothing when that dialog is cancelled.
std::optional<std::string> NameToLoad(const std::string& FileName, Format format)
{
    if (FileName != kPromptName)
        return FileName;
    const FormatInfo info = Info(format);
    auto chosen = platform::PromptService::Current().OpenFileName({info.filter, info.extension, false});
    if (!chosen)
        return std::nullopt;
    return chosen->fileName;
}

// Swapping buffers cannot fail: the phrase changes whole or not at all.
void TakeIn(TMidiArray& m, phrase::LoadedPhrase&& loaded) noexcept
{
    const int32_t count = loaded.Count();
    m.Pitches = std::move(loaded.pitches);
    m.Durations = std::move(loaded.durations);
    m.Velocities = std::move(loaded.velocities);
    m.HighIndex = count - 1;
}

} // namespace

namespace phrase {

void FailLoad(const std::string& name, const std::string& problem)
{
    throw platform::EFileFormatError("Cannot load \"" + name + "\": " + problem);
}

int32_t SavedSlots(const TMidiArray& m)
{
    const int32_t high = m.HighIndex < 0 ? 0 : m.HighIndex;
    return std::min({high + 1, m.Pitches.Length(), m.Durations.Length(), m.Velocities.Length()});
}

} // namespace phrase

void TMidiArray::SaveToFile(const std::string& FileName) { SaveToFileAs(FileName, {TPhraseFileFormat::Dump}); }

void TMidiArray::SaveToMidiFile(const std::string& FileName)
{
    SaveToFileAs(FileName, {TPhraseFileFormat::MidiFile});
}

void TMidiArray::SaveToFileAs(const std::string& FileName, const std::vector<TPhraseFileFormat>& Offered)
{
    SaveAs(*this, FileName, Offered, {});
}

void TMidiArray::SaveToMusicXmlFile(const std::string& FileName, const phrase::NotationOptions& Options)
{
    SaveAs(*this, FileName, {TPhraseFileFormat::MusicXml}, Options);
}

void TMidiArray::SaveToLilyPondFile(const std::string& FileName, const phrase::NotationOptions& Options)
{
    SaveAs(*this, FileName, {TPhraseFileFormat::LilyPond}, Options);
}

std::string TMidiArray::MusicXmlText(const phrase::NotationOptions& Options) const
{
    std::string bytes;
    phrase::WriteMusicXml(*this, Options, [&bytes](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    });
    return bytes;
}

std::string TMidiArray::LilyPondText(const phrase::NotationOptions& Options) const
{
    std::string bytes;
    phrase::WriteLilyPond(*this, Options, [&bytes](const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    });
    return bytes;
}

namespace {

void SaveAs(const TMidiArray& m, const std::string& FileName, const std::vector<Format>& Offered,
            const phrase::NotationOptions& options)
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
        platform::FileDialogSetup setup{"", Info(offered.front()).extension, true};
        for (Format f : offered)
            setup.filter += (setup.filter.empty() ? "" : "|") + std::string(Info(f).filter);
        if (auto chosen = prompts.SaveFileName(setup)) {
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

void TMidiArray::LoadFromFile(const std::string& FileName)
{
    if (auto name = NameToLoad(FileName, Format::Dump))
        TakeIn(*this, phrase::LoadDump(*name));
}

void TMidiArray::LoadFromMidiFile(const std::string& FileName)
{
    if (auto name = NameToLoad(FileName, Format::MidiFile))
        TakeIn(*this, phrase::LoadMidiFile(*name));
}
