#pragma once
// Phrase files as the command line names them: a .tnd dump or a .mid
// Standard MIDI File by the name's extension, or "-" for standard input or
// output.

#include "phrase/PhraseFileKinds.h"
#include "phrase/TSmallMorvaneClasses.h"

#include <cstddef>
#include <string>

namespace rsd {

using FileKind = phrase::PhraseFileKind;

// The kind `name` has by its extension, as the window takes it too (.tnd;
// .mid or .midi; any case). Raises BadOption naming `role` ("IN", "OUT")
// otherwise.
FileKind KindOf(const std::string& name, const std::string& role);

// Puts in use the answers a command line gives: a file named on it is
// replaced without asking, and no dialog ever opens.
void AnswerForTheCommandLine();

// Loads IN: a file by its extension, or "-": all of standard input, a MIDI
// file when it starts as one, else a dump. Errors are the component's
// (EInOutError, EFileFormatError) and BadValue; the phrase changes only when
// the whole file was good. Returns the kind of file it read.
FileKind LoadPhrase(TMidiArray& phrase, const std::string& name);

// Saves to OUT by its extension, replacing it only when complete; "-"
// writes a file of kind `dashKind` to standard output, once it is whole.
void SavePhrase(TMidiArray& phrase, const std::string& name, FileKind dashKind);

// Writes all of it, or raises EInOutError.
void WriteToStandardOutput(const void* data, std::size_t size);

} // namespace rsd
