#pragma once
// The component's names for what a Standard MIDI File says and how one is
// read and written: the formats' own types, under the names they have
// always had here.

#include "formats/MidiFile.h"
#include "formats/ScoreChoice.h"

// What a Standard MIDI File says besides its notes (formats/MidiFile.h): an
// import fills in what it found (the first of each, in time); a save writes
// what is given and chooses the rest (see TMidiArray::SaveToMidiFile).
using TKeySignature = formats::KeySignature;
using TMidiFileMeta = formats::MidiFileMeta;
// Which notes an import takes, and what it kept and left out.
using TMidiImportOptions = formats::MidiImportOptions;
using TMidiImport = formats::MidiImport;
// How a Standard MIDI File is written.
using TMidiFileOptions = formats::MidiFileOptions;
// What a load of one voice of a score left out, and what the score says of
// its tempo, metre and key and of the part taken (formats/ScoreChoice.h).
using TScoreImport = formats::ScoreChoice;
