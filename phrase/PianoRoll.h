#pragma once
// A phrase's piano roll (formats/PianoRoll.h): its notes as they sound.

#include "formats/PianoRoll.h"

class TMidiArray;

namespace phrase {

// The notes as Play(0, 100, 1, 127) sends them, once: each from its
// note-on to its note-off, pitches held to the MIDI range and durations at
// least 5 ms; a rest (pitch 0) leaves a gap. The length is the playback's.
// Followed, not recorded (FollowPlayback), so memory stays that of the
// notes however long the phrase; called where RecordPlayback may be.
formats::PianoRoll PianoRollOf(const TMidiArray& phrase);

} // namespace phrase
