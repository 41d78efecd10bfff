#include "formats/Formats.h"

#include "formats/Dump.h"
#include "formats/MusicXmlRead.h"
#include "formats/MidiScore.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace formats {
namespace {

constexpr std::string_view kDumpExtensions[] = {"tnd"};
constexpr std::string_view kMidiExtensions[] = {"mid", "midi"}; // .midi is what LilyPond writes
constexpr std::string_view kMusicXmlExtensions[] = {"musicxml", "xml"};
// A format of its own, though one reader takes both: what is written to a
// .mxl must be an archive.
constexpr std::string_view kCompressedMusicXmlExtensions[] = {"mxl"};
constexpr std::string_view kLilyPondExtensions[] = {"ly"};

PhraseData ReadDumpFile(ByteSource& in, const MidiImportOptions*, MidiImport*) { return ReadDump(in); }

void WriteDumpFile(const PhraseView& phrase, ByteSink& out, const MidiFileOptions&, const std::string&)
{
    WriteDump(phrase, out);
}

PhraseData ReadMidi(ByteSource& in, const MidiImportOptions* import, MidiImport* report)
{
    return ReadMidiFile(in, import, report);
}

score::Score ReadMidiAsScore(ByteSource& in, std::string* summary)
{
    MidiScoreImport report;
    score::Score s = ReadMidiScore(in, &report);
    if (summary)
        *summary = report.Summary();
    return s;
}

score::Score ReadMusicXmlAsScore(ByteSource& in, std::string* summary)
{
    ScoreImport report;
    score::Score s = ReadMusicXml(in, &report);
    if (summary)
        *summary = report.Summary();
    return s;
}

constexpr std::array<Format, 5> kFormats{{
    {FormatId::Dump, "Morvane Memory Dump", kDumpExtensions, "application/x-range-serialism-phrase", "",
     ReadDumpFile, WriteDumpFile, nullptr, nullptr},
    {FormatId::MidiFile, "Standard MIDI File", kMidiExtensions, "audio/midi", "MThd", ReadMidi, WriteMidiFile,
     nullptr, ReadMidiAsScore, WriteMidiScore},
    {FormatId::MusicXml, "MusicXML", kMusicXmlExtensions, "application/vnd.recordare.musicxml+xml", "", nullptr,
     nullptr, WriteMusicXml, ReadMusicXmlAsScore, WriteMusicXmlScore},
    {FormatId::CompressedMusicXml, "Compressed MusicXML", kCompressedMusicXmlExtensions,
     "application/vnd.recordare.musicxml", "PK\x03\x04", nullptr, nullptr, nullptr, ReadMusicXmlAsScore, nullptr},
    {FormatId::LilyPond, "LilyPond", kLilyPondExtensions, "text/x-lilypond", "", nullptr, nullptr, WriteLilyPond,
     nullptr, WriteLilyPondScore},
}};

constexpr bool InOrder()
{
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        if (static_cast<std::size_t>(kFormats[i].id) != i || kFormats[i].extensions.empty())
            return false;
    return true;
}
static_assert(InOrder(), "the table lists each format at its id, with an extension");

template <class Slot>
std::vector<const Format*> With(Slot Format::*slot)
{
    std::vector<const Format*> found;
    for (const Format& f : kFormats)
        if (f.*slot != nullptr)
            found.push_back(&f);
    return found;
}

// "a", "a or b", "a, b or c".
std::string Sentence(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

} // namespace

std::span<const Format> AllFormats() { return kFormats; }

const Format& FormatOf(FormatId id) { return kFormats[static_cast<std::size_t>(id)]; }

std::vector<const Format*> PhraseReaders() { return With(&Format::readPhrase); }
std::vector<const Format*> PhraseWriters() { return With(&Format::writePhrase); }
std::vector<const Format*> NotationWriters() { return With(&Format::writeNotation); }
std::vector<const Format*> ScoreReaders() { return With(&Format::readScore); }
std::vector<const Format*> ScoreWriters() { return With(&Format::writeScore); }

namespace {

struct Count final : ByteSink {
    uint64_t bytes = 0;
    void Write(const void*, std::size_t size) override { bytes += size; }
};

uint64_t Bounded(const Format& format, uint64_t bytes)
{
    if (bytes > kMaxScoreBytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%.1f GB", static_cast<double>(bytes) / 1e9);
        throw platform::EFileFormatError("The score would be " + std::to_string(bytes) + " bytes (" + size + ") of " +
                                         std::string(format.name) + "; a score file holds " +
                                         std::to_string(kMaxScoreBytes) + " bytes (1 GB) at most");
    }
    return bytes;
}

} // namespace

uint64_t NotationSize(const Format& format, const PhraseView& phrase, const NotationOptions& options)
{
    Count count;
    format.writeNotation(phrase, options, count);
    return Bounded(format, count.bytes);
}

uint64_t ScoreSize(const Format& format, const score::Score& score, const ScoreWriteOptions& options)
{
    Count count;
    format.writeScore(score, options, count);
    return Bounded(format, count.bytes);
}

void BoundedSink::Write(const void* data, std::size_t size)
{
    if (bytes_ + size <= kMaxScoreBytes)
        to_.Write(data, size);
    bytes_ += size;
}

void BoundedSink::Check() const { Bounded(format_, bytes_); }

bool HasExtension(std::string_view name, std::string_view extension)
{
    // The file's own name: "songs/.mid" is a hidden file with no extension.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name.size() <= extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

const Format* FormatOfName(std::string_view name)
{
    for (const Format& f : kFormats)
        for (const std::string_view extension : f.extensions)
            if (HasExtension(name, "." + std::string(extension)))
                return &f;
    return nullptr;
}

const Format* FormatOfKey(std::string_view key)
{
    for (const Format& f : kFormats)
        if (f.extensions.front() == key)
            return &f;
    return nullptr;
}

const Format* PhraseFormatOfBytes(std::string_view head)
{
    const std::vector<const Format*> readers = PhraseReaders();
    for (const Format* f : readers)
        if (!f->signature.empty() && head.starts_with(f->signature))
            return f;
    for (const Format* f : readers)
        if (f->signature.empty())
            return f;
    return nullptr;
}

const Format* InputFormatOfBytes(std::string_view head)
{
    for (const Format& f : kFormats)
        if ((f.readPhrase || f.readScore) && !f.signature.empty() && head.starts_with(f.signature))
            return &f;
    std::string_view text = head;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    // A dump's first byte is its slot count's lowest, "<" for 60 slots, but
    // its 32-bit numbers hold zero bytes, which XML never does.
    if (text.size() >= 2 && text[0] == '<' && head.find('\0') == std::string_view::npos &&
        (text[1] == '?' || text[1] == '!' || std::isalpha(static_cast<unsigned char>(text[1]))))
        return &FormatOf(FormatId::MusicXml);
    return PhraseFormatOfBytes(head);
}

std::size_t LongestSignature()
{
    std::size_t longest = 0;
    for (const Format& f : kFormats)
        longest = std::max(longest, f.signature.size());
    return longest;
}

std::string ExtensionsText(const std::vector<const Format*>& formats)
{
    std::vector<std::string> items;
    for (const Format* f : formats)
        for (const std::string_view extension : f->extensions)
            items.push_back("." + std::string(extension));
    return Sentence(items);
}

std::string WrittenExtensionsText(const std::vector<const Format*>& formats)
{
    std::string text;
    for (const Format* f : formats)
        text += (text.empty() ? "." : ", .") + std::string(f->extensions.front());
    return text;
}

std::string KeysText(const std::vector<const Format*>& formats)
{
    std::vector<std::string> items;
    for (const Format* f : formats)
        items.emplace_back(f->extensions.front());
    return Sentence(items);
}

std::string DialogFilter(const Format& format)
{
    return std::string(format.name) + "|*." + std::string(format.extensions.front());
}

} // namespace formats
