#pragma once
// A phrase as a score: MusicXML 4.0 and LilyPond, made by writing the
// phrase's score (formats/PhraseScore.h: the line it sounds, on a
// musician's grid, score::Quantize) with the score writers
// (formats/ScoreWriters.h), which say how it is laid out. What it adds for
// a phrase:
// - the beat is given, or chosen from the durations in fractional
//   milliseconds (theory::ChooseExactBeat), in the time signature given;
// - a phrase whose notes reach both below A3 and above E4 goes on a grand
//   staff, its notes split at middle C; one that keeps above or below stays
//   on one staff, the writers choosing its clef;
// - the title is the score's; the part is named after the phrase.

#include "formats/Bytes.h"
#include "formats/PhraseData.h"
#include "formats/ScoreWriters.h"
#include "score/Quantize.h"
#include "theory/Meter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

struct NotationOptions {
    int32_t beat = 0;    // milliseconds per quarter note; 0: ChooseExactBeat's
    theory::TimeSignature time{}; // 4/4
    SpellingRule spelling = SpellingRule::Sharps;
    std::string title;   // UTF-8; empty: no title
};

// What the layout made of the phrase.
struct NotationSummary {
    int32_t beat = 0;          // ms per quarter note, to the nearest
    int64_t bars = 0;
    double maxErrorMs = 0;     // largest distance of an onset from its grid point
};

// The phrase's score as the writers above are given it (on a grand staff
// where its range needs one), quantized with `options` in full: a beat in
// fractional milliseconds and a key, as a MIDI file's tempo and key
// signature give them. Raises as score::Quantize does.
score::Score NotatedScore(const PhraseView& phrase, const score::QuantizeOptions& options,
                          score::QuantizeReport* report = nullptr);

// The layout alone, as the writers would make it, of the phrase's slots.
// Raises std::invalid_argument for a beat outside theory::kMinBeat..kMaxBeat
// or a time signature that theory::ParseTimeSignature would refuse, and
// platform::EFileFormatError for a score of more than kMaxBars; both before
// any byte is written, here and in the writers.
NotationSummary LayOutNotation(const PhraseView& phrase, const NotationOptions& options);

// The score, to `out`, in pieces of up to 64 KiB; the summary of its layout.
NotationSummary WriteMusicXml(const PhraseView& phrase, const NotationOptions& options, ByteSink& out);
NotationSummary WriteLilyPond(const PhraseView& phrase, const NotationOptions& options, ByteSink& out);

} // namespace formats
