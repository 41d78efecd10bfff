#pragma once
// TMidiArray: one musical phrase (pitch, duration in ms, velocity per note),
// the operations of serial composition on it, single notes and playback on a
// MIDI output, and a dump file; TMidiEnsemble: several such lines played
// together, as a score's parts and voices sound.
//
// Conventions for the whole component:
// - A pitch is one more than the MIDI note number it sounds (pitch 61 sounds
//   note 60), wherever the component holds or takes one.
// - Ranges are enforced by clamping, never by refusal; operations return no
//   status. MIDI device failures are silent.
// - Errors that need the caller (a zero tempo, a zero step, a file error, an
//   assignment between unrelated classes) are raised as typed exceptions and
//   leave the phrase as it was.
// - Everything runs on one thread, the one running the event loop.
// - Names: what a user of the component writes is global (TMidiArray and its
//   timer, the event types, NoteNameToNumber and the free functions beside
//   it); the helpers behind them are in phrase::; music theory (meter,
//   pitch names, rows) is in theory::, and the file formats the component
//   reads and writes, on bytes, in formats::.
// - Every message carries the moment it is due (platform::MidiOutShortMsg):
//   a playback's messages and a timed note's note-off the moment their tick
//   was due on the schedule, even when the tick ran late; all others now.
//
// This is the one header its users include; it holds one small header per
// part of the component.

#include "phrase/Events.h"
#include "phrase/IntArray.h"
#include "phrase/MidiArray.h"
#include "phrase/MidiArrayTimer.h"
#include "phrase/MidiEnsemble.h"
#include "phrase/MidiFileTypes.h"
#include "phrase/NoteNames.h"
#include "phrase/PhraseFiles.h"
#include "phrase/Random.h"
#include "phrase/RowMatrix.h"
#include "phrase/RowFinding.h"
