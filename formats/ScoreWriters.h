#pragma once
// Scores written from the score model (score/Score.h): MusicXML 4.0
// (partwise, every part), LilyPond, and Standard MIDI Files of format 1.
// The notation writers lay a score out as a musician writes it:
// - the source's time and key signatures and tempo changes; a tempo mark
//   on the beat of the metre (a dotted quarter in 6/8, 9/8, 12/8);
// - note values split and tied by the beat: a value may cross a beat only
//   from a beat, and in a compound metre only onto one; rests fill whole
//   beats, and an empty bar is one whole-bar rest; beams by the beat
//   (<beam> in MusicXML, LilyPond's own by the metre);
// - tuplets where the source marks them, and elsewhere where the exact
//   durations of a beat (or two) need them: 3 in 2, 5 in 4, 2 in 3 ...;
// - a staff's second voice only in the bars where it has notes;
// - the source's spelling where it gave one; otherwise the key
//   signature's, and for notes outside it the rule (sharps, flats, or by
//   direction), never putting a flat and a sharp of one letter side by
//   side; accidentals once a bar and octave, cautionary naturals in the bar
//   after;
// - clefs by the range of each staff, and on a staff of one voice, before a
//   passage that would need more than four ledger lines, 8va/15ma, 8vb/15mb
//   or a clef change;
// - the source's dynamics; where it has none, a mark where the velocities
//   move to another level (the component's marks, pppp 25 ... ffff 127)
//   that holds for a beat or more, and an accent on a single louder note
//   (or a group shorter than a beat) after which the level comes back;
// - grace notes as acciaccaturas, before the beat, so that the note they
//   lead into sounds on time;
// Text (title, composer, part names) is written valid for the format,
// whatever its bytes.
//
// Each writer takes a score as score::Check passes it, writes to `out` in
// pieces of up to 64 KiB, and refuses before its first byte, raising
// platform::EFileFormatError, a score of more than kMaxBars bars.

#include "formats/Bytes.h"
#include "score/Score.h"

#include <cstdint>

namespace formats {

// How notes the source did not spell are spelled when outside the key.
enum class SpellingRule {
    Sharps,
    Flats,
    ByDirection, // sharps going up, flats going down, as before when the same
};

struct ScoreWriteOptions {
    SpellingRule spelling = SpellingRule::Sharps;
};

// The most bars a score holds: a few bytes of input can ask for weeks of
// music, which no reader could open.
inline constexpr int64_t kMaxBars = 200000;

void WriteMusicXmlScore(const score::Score& score, const ScoreWriteOptions& options, ByteSink& out);
void WriteLilyPondScore(const score::Score& score, const ScoreWriteOptions& options, ByteSink& out);
// Format 1: a first track of the title, tempo map, time and key signatures,
// then a track for each part (its name, program, and every voice's notes
// on its channel). Ties sound as one note; a grace note sounds a 32nd (or
// a quarter of the note it leads into, if shorter), taken from that note.
// Ticks a quarter are the score's own where they fit in the file's 15 bits,
// and otherwise 15360, each moment rounded once. A track of more than
// 4 GiB raises EFileFormatError before the first byte.
void WriteMidiScore(const score::Score& score, const ScoreWriteOptions& options, ByteSink& out);

} // namespace formats
