#pragma once
// Some of a score's parts and voices taken, and what that left out: the
// parts and voices a command works on, or the one voice a phrase holds.

#include "formats/Formats.h"
#include "formats/MidiFile.h"
#include "formats/PhraseData.h"
#include "score/Lines.h"
#include "score/Score.h"

#include <cstdint>
#include <string>

namespace formats {

// Which parts and voices are taken, numbered from 1 as notation programs
// show them; 0 takes every one.
struct VoiceChoice {
    int32_t part = 0;
    int32_t voice = 0; // of each part taken
};

// What taking some of a score left out, counted; and what the score says
// of its tempo, metre and key, and of the part a phrase was taken from.
struct ScoreChoice {
    int32_t PartsLeftOut = 0;      // parts with notes, none of them taken
    int32_t VoicesLeftOut = 0;     // voices with notes, of the parts taken
    int64_t NotesLeftOut = 0;      // the notes of both (a tied note once)
    int64_t ChordNotesLeftOut = 0; // of the voice a phrase took
    // What the reader of the file left out or changed, its one line (empty:
    // nothing).
    std::string Read;
    // The first tempo, time and key signature; of a phrase's part, its
    // program and name. As a MIDI import says them, to be written again.
    MidiFileMeta Meta;
    // One line: what was left out, then what the reader said; empty when
    // nothing was.
    std::string Summary() const;
};

// A score as `format` reads it (its readScore), or, for a Standard MIDI
// File read `asPlayed`, with every boundary where the file times it
// (MidiScoreOptions): to be played or held as a phrase, not written. *read
// (which may be null) gets the reader's one line. Raises as the reader does,
// and EFileFormatError for a format that reads no score.
score::Score ReadScoreOf(ByteSource& in, const Format& format, bool asPlayed, std::string* read = nullptr);

// The notes of a voice, a note tied on from the one before counted with it.
int64_t NotesOf(const score::Voice& voice);

// The score with only the parts and voices chosen; a part keeps its staves
// and its marks. A voice asked of every part is taken where a part has it,
// and the others are left out. Counts what was left out in *report (which
// may be null), adding to it. Raises EFileFormatError naming `described`
// for a part the score lacks, or a voice that the part chosen (or, of
// every part, each) lacks.
score::Score Chosen(score::Score score, const VoiceChoice& choice, const std::string& described,
                    ScoreChoice* report = nullptr);

// One voice as a phrase: the line it sounds (score::LineOf), chords held to
// their highest note or lowest, grace notes sounding 50 ms from the note
// they lead into. A part or voice of 0 is the first. Counts what was left
// out in *report and sets its Meta. Raises as Chosen does, and
// EPhraseTooLong for a line longer than a phrase holds.
PhraseData PhraseOfVoice(const score::Score& score, VoiceChoice choice, MidiImportOptions::ChordNote chord,
                         const std::string& described, ScoreChoice* report = nullptr);

} // namespace formats
