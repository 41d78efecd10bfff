#pragma once
// A score laid out for writing as notation: bars of written values with
// ties, tuplets, beams, spelled pitches and the accidentals, clefs, octave
// lines and marks to show. MusicXML and LilyPond are both written from it,
// so they say the same. Not installed: the writers' own.
//
// Time is counted in ticks, a whole number of them to the whole note, fine
// enough for every moment of the score (or, for a score whose moments need
// more, a fixed grid they are rounded to).

#include "formats/ScoreWriters.h"
#include "score/Score.h"
#include "theory/Dynamics.h"
#include "theory/Meter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats::layout {

// Note types from the breve (0) to the 128th (8).
inline constexpr int32_t kBreve = 0, kWhole = 1, kQuarter = 3, kEighth = 4, k128th = 8;
// MusicXML's names of them, and LilyPond's lengths.
extern const std::array<std::string_view, 9> kTypeNames;
extern const std::array<std::string_view, 9> kLilyLengths;
inline int32_t BeamsOf(int32_t type) { return type > kQuarter ? type - kQuarter : 0; }

// The component's marks, with "mf" where its default velocity lies.
using Mark = theory::DynamicMark;
inline constexpr const auto& kMarks = theory::kDynamicMarks;

enum class Beam : uint8_t { None, Begin, Continue, End, ForwardHook, BackwardHook };
inline constexpr int32_t kMaxBeams = 5;

struct WrittenNote {
    int32_t key = 60;
    int32_t step = 0, alter = 0, octave = 4; // spelled
    // The alteration shown before it, or none (kNone); cautionary when it
    // only reminds.
    static constexpr int32_t kNone = 9;
    int32_t accidental = kNone;
    bool cautionary = false;
    bool tieStart = false, tieStop = false;
};

enum class Clef : uint8_t { Treble, Bass };

// A written note, chord or rest: all or part of an event, or a rest filling
// a gap.
struct Piece {
    int64_t start = 0, ticks = 0; // when it sounds; 0 ticks for a grace note
    int32_t type = kQuarter, dots = 0;
    bool rest = false, measureRest = false, grace = false, graceSlash = false;
    int32_t firstNote = 0, noteCount = 0; // in the bar's notes
    // A tuplet of `actual` in the time of `normal`, this piece within it.
    int32_t tupletActual = 0, tupletNormal = 0;
    bool tupletStart = false, tupletStop = false;
    std::array<Beam, kMaxBeams> beams{};
    // Shown before it: a dynamic (an index into kMarks, or the source's
    // text), a clef change, the start of an octave line (its octaves, + for
    // 8va); and with it an accent, and after it the end of an octave line.
    int32_t dynamic = -1;
    const std::string* dynamicText = nullptr;
    // Above it, the event's words (score::Event::words), or none.
    const std::vector<std::string>* words = nullptr;
    bool accent = false;
    std::optional<Clef> clef;
    int32_t ottavaStart = 0;
    bool ottavaStop = false;
};

// The pieces of one voice on one staff, in a bar.
struct Lane {
    int32_t staff = 1;  // 1..
    int32_t number = 1; // the voice as written: 1.. within the part
    bool primary = false; // the staff's first voice, written in every bar
    std::vector<Piece> pieces;
};

struct TempoMark {
    int64_t at = 0;             // ticks
    double quartersPerMinute = 120;
    int32_t beatType = kQuarter, beatDots = 0; // the beat of the metre
    double perMinute = 120;     // of that beat
};

struct Bar {
    int32_t number = 1; // as printed: 0 for a pickup
    int64_t start = 0, length = 0; // ticks
    bool pickup = false, last = false;
    theory::TimeSignature signature;
    bool newSignature = false; // shown at its start
    std::optional<score::KeyChange> newKey;
    std::vector<TempoMark> tempi; // of the bar; written in the first part
    std::vector<Lane> lanes;      // those written, by staff then voice
    std::vector<WrittenNote> notes;
};

// What stays the same for a whole part.
struct PartSetup {
    std::vector<Clef> clefs; // the first of each staff
    struct LaneSetup {
        int32_t staff, number;
        bool primary;
    };
    std::vector<LaneSetup> lanes; // as Bar::lanes names them, by staff then voice
};

class ScoreLayout {
public:
    // Refuses (platform::EFileFormatError) a score of more than kMaxBars bars.
    ScoreLayout(const score::Score& score, const ScoreWriteOptions& options);
    ~ScoreLayout();
    ScoreLayout(const ScoreLayout&) = delete;
    ScoreLayout& operator=(const ScoreLayout&) = delete;

    const score::Score& Score() const { return score_; }
    int64_t TicksPerWhole() const { return ticks_; }
    int32_t BarCount() const { return static_cast<int32_t>(bars_.size()); }
    const PartSetup& Setup(std::size_t part) const;
    // Bar `index` (0..BarCount()-1) of part `part`, into `bar` (reused, so a
    // writer allocates little). Bars of a part are taken in order.
    void LayOut(std::size_t part, int32_t index, Bar& bar);
    // The first key of the score, if it has one at its start.
    std::optional<score::KeyChange> FirstKey() const;

    struct Impl;

private:
    const score::Score& score_;
    int64_t ticks_ = 4;
    struct BarSpan {
        int64_t start, length, full; // full: the length of a whole bar of its metre
        theory::TimeSignature signature;
        int32_t number;
        int32_t key = -1;                     // the key shown at its start, if any
        int32_t firstTempo = 0, endTempo = 0; // its tempo marks
    };
    std::vector<BarSpan> bars_;
    Impl* impl_;
};

// The beat of a metre as a note value: a dotted quarter in 6/8, a quarter
// in 3/4. Compound metres (beats a multiple of three, past three or of an
// eighth or shorter) have a dotted beat.
bool Compound(theory::TimeSignature signature);

// MusicXML's and LilyPond's alteration names.
std::string_view AccidentalName(int32_t alter);

} // namespace formats::layout
