#pragma once
// Phrase files as the command line names them: a file of one of the
// formats that hold a phrase (formats/Formats.h: a .tnd dump, a .mid
// Standard MIDI File) by the name's extension, or "-" for standard input or
// output.

#include "formats/Formats.h"
#include "phrase/TSmallMorvaneClasses.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace cli {

using FileKind = formats::FormatId;

// The kind `name` has by its extension, as the window takes it too, of
// `kinds` (formats::PhraseReaders() for an IN, PhraseWriters() for an OUT).
// Raises BadOption naming `role` ("IN", "OUT") and the extensions otherwise,
// with `dash` saying where "-" may stand for the file.
FileKind KindOf(const std::string& name, const std::string& role, const std::vector<const formats::Format*>& kinds,
                const std::string& dash = "or - where it may be");

// The formats an IN may be of: those that read a phrase or a score, in the
// table's order.
std::vector<const formats::Format*> Readers();

// IN, opened to be read once: a file of one of Readers() by its name's
// extension (BadOption for another, naming them), or "-", standard input,
// of the format its first bytes say (formats::InputFormatOfBytes).
class Input {
public:
    explicit Input(const std::string& name);
    const formats::Format& Format() const { return *format_; }
    formats::ByteSource& Source() { return *source_; }
    // As messages name it: "\"row.tnd\"", "standard input".
    const std::string& Described() const { return source_->Described(); }

private:
    std::unique_ptr<formats::ByteSource> source_;
    const formats::Format* format_ = nullptr;
};

// Puts in use the answers a command line gives: a file named on it is
// replaced without asking, and no dialog ever opens.
void AnswerForTheCommandLine();

// What loading IN found.
struct LoadResult {
    FileKind kind = FileKind::Dump;
    TMidiImport import; // for a MIDI file: what was left out, and its metre, key...
};

// Loads IN: a file by its extension, or "-": standard input, a MIDI file
// when it starts as one, else a dump, read as it comes with the limits of a
// file of its kind (no copy of it is made). A MIDI file is imported with
// `options`. Errors are the component's (EInOutError, EFileFormatError,
// EPhraseTooLong) and BadValue; the phrase changes only when the whole input
// was good.
LoadResult LoadPhrase(TMidiArray& phrase, const std::string& name, const TMidiImportOptions& options);

// IN as a score: a file of a format that holds a score (a MIDI file,
// MusicXML) by its extension, or one that holds a phrase (a dump), which
// is one voice written on a musician's grid (formats::ScoreOfPhrase); "-":
// standard input, by its first bytes. What a reader changed or left out is
// said in one line on stderr. Errors as LoadPhrase's.
score::Score LoadScore(const std::string& name);

// Saves to OUT by its extension, replacing it only when complete; "-"
// writes a file of kind `dashKind` to standard output. A MIDI file is
// written with `options`.
void SavePhrase(TMidiArray& phrase, const std::string& name, FileKind dashKind, const TMidiFileOptions& options = {});

// Flushes what was printed; raises EInOutError "Cannot write to standard
// output: <reason>." when some of it could not be written (a full disk, a
// closed output), so that a command never reports success for lost text.
void FinishStandardOutput();

// Makes sure descriptors 0, 1 and 2 are taken before anything is opened: a
// closed one gets /dev/null the wrong way round, so that a file or a device
// opened later never takes its number and using it fails (EBADF).
void HoldStandardDescriptors();

} // namespace cli
