#pragma once
// The one table of file formats: what each is called, its extensions, MIME
// type and first bytes, and what reads and writes it. Every list of formats
// is made from it: the window's dialogs and the files it takes, rsd's kinds
// of file and its messages, the bash completion, the file type and the
// desktop entry (the last three at build time, by format_lists).

#include "formats/Bytes.h"
#include "formats/MidiFile.h"
#include "formats/Notation.h"
#include "formats/PhraseData.h"
#include "score/Score.h"
#include "formats/ScoreWriters.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// In the table's order.
enum class FormatId { Dump, MidiFile, MusicXml, CompressedMusicXml, LilyPond };

// A phrase read as it was written. The import options and report are a
// Standard MIDI File's (MidiFile.h); other formats take neither. Raises as
// the format's reader does.
using PhraseReader = PhraseData (*)(ByteSource& in, const MidiImportOptions* import, MidiImport* report);
// A phrase written as it is held, to be read back: `options` are a Standard
// MIDI File's, and `described` names the output in messages.
using PhraseWriter = void (*)(const PhraseView& phrase, ByteSink& out, const MidiFileOptions& options,
                              const std::string& described);
// A phrase laid out as a score (Notation.h).
using NotationWriter = NotationSummary (*)(const PhraseView& phrase, const NotationOptions& options, ByteSink& out);
// A score read as it was written, every part of it; *summary (which may be
// null) gets one line saying what the reader changed or could not keep,
// empty when nothing. Raises as the format's reader does.
using ScoreReader = score::Score (*)(ByteSource& in, std::string* summary);
// A score written whole: every part (ScoreWriters.h).
using ScoreWriter = void (*)(const score::Score& score, const ScoreWriteOptions& options, ByteSink& out);

struct Format {
    FormatId id;
    // As dialogs and messages name it: "Standard MIDI File".
    std::string_view name;
    // Without the dot, in any case on a file; the first is the one written,
    // and the one --format and dialogs name.
    std::span<const std::string_view> extensions;
    std::string_view mimeType;
    // What a file of the format begins with; empty where it has no mark.
    std::string_view signature;
    // Each slot is null where the format cannot do it.
    PhraseReader readPhrase = nullptr;
    PhraseWriter writePhrase = nullptr;
    NotationWriter writeNotation = nullptr;
    ScoreReader readScore = nullptr;
    ScoreWriter writeScore = nullptr;
};

// Every format, in the order of FormatId.
std::span<const Format> AllFormats();
const Format& FormatOf(FormatId id);

// The formats that can read a phrase, write one, or write it as a score,
// in the table's order.
std::vector<const Format*> PhraseReaders();
std::vector<const Format*> PhraseWriters();
std::vector<const Format*> NotationWriters();
std::vector<const Format*> ScoreReaders();
// The formats that write a score, in the table's order.
std::vector<const Format*> ScoreWriters();

// The format whose extension `name` ends in (in any case, after at least
// one character of the file's own name, so "songs/.mid" has none); the one
// whose first extension is `key` ("mid"). Null for none.
const Format* FormatOfName(std::string_view name);
const Format* FormatOfKey(std::string_view key);
// Of the formats that read a phrase: the one whose signature begins `head`
// (a file's first LongestSignature() bytes, or all of a shorter one), or
// else the first that has none.
const Format* PhraseFormatOfBytes(std::string_view head);
std::size_t LongestSignature();
// Of the formats that read a phrase or a score: the one whose signature
// begins `head` (a file's first kInputSniff bytes, or all of a shorter
// one); MusicXML where it begins as an XML document does (after a
// byte-order mark and white space, "<" then "?", "!" or a letter) and holds
// no zero byte, as a dump's numbers do; or else the first phrase reader
// that has no signature.
inline constexpr std::size_t kInputSniff = 64;
const Format* InputFormatOfBytes(std::string_view head);

// The most bytes a score is written in. The bars a score holds are bounded
// (kMaxBars), but not what a bar holds: a 4.8 kB phrase in 64/1 would make
// 1.6 GB of MusicXML. A million notes in 4/4 take about 570 MB.
inline constexpr uint64_t kMaxScoreBytes = 1'000'000'000;

// The bytes `format` would write of the phrase as a score, counted as its
// writer makes them but kept nowhere: what the writers' callers check
// before they write. Raises platform::EFileFormatError past kMaxScoreBytes,
// naming the size: "The score would be 1610661604 bytes (1.6 GB) of
// MusicXML; a score file holds 1000000000 bytes (1 GB) at most"; and what
// the writer raises.
uint64_t NotationSize(const Format& format, const PhraseView& phrase, const NotationOptions& options);
// The same of a score written by `format`'s score writer.
uint64_t ScoreSize(const Format& format, const score::Score& score, const ScoreWriteOptions& options);
// A sink that hands on what a writer of `format` makes until the bytes pass
// kMaxScoreBytes, and then only counts them; Check raises as NotationSize
// does once they did. For a destination that keeps nothing until told
// (FileSink), so that one pass writes and bounds the score.
class BoundedSink final : public ByteSink {
public:
    BoundedSink(ByteSink& to, const Format& format) : to_(to), format_(format) {}
    void Write(const void* data, std::size_t size) override;
    void Check() const;

private:
    ByteSink& to_;
    const Format& format_;
    uint64_t bytes_ = 0;
};

// Every extension of `formats`, dotted, as a sentence names them: ".tnd,
// .mid or .midi".
std::string ExtensionsText(const std::vector<const Format*>& formats);
// Their first extensions, dotted, in a list: ".tnd, .mid".
std::string WrittenExtensionsText(const std::vector<const Format*>& formats);
// Their first extensions as --format takes them: "tnd or mid".
std::string KeysText(const std::vector<const Format*>& formats);
// The filter a file dialog shows: "Standard MIDI File|*.mid".
std::string DialogFilter(const Format& format);

// Whether `name` ends in `extension` (".wav"), compared without case, with
// at least one character of the file's own name (after any '/') before it.
bool HasExtension(std::string_view name, std::string_view extension);

} // namespace formats
