// The layout of a score for notation: see ScoreLayout.h and, for the rules,
// ScoreWriters.h. Everything is in whole-number ticks, so laying out a bar
// is plain integer work; the score's fractions are turned into ticks once.

#include "formats/ScoreLayout.h"

#include "platform/FileIO.h"
#include "score/Timeline.h"
#include "theory/Pitch.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace formats::layout {

const std::array<std::string_view, 9> kTypeNames = {"breve", "whole", "half", "quarter", "eighth",
                                                    "16th",  "32nd",  "64th", "128th"};
const std::array<std::string_view, 9> kLilyLengths = {"\\breve", "1", "2", "4", "8", "16", "32", "64", "128"};

bool Compound(theory::TimeSignature s) { return s.beats % 3 == 0 && (s.beats > 3 || s.unit >= 8); }

std::string_view AccidentalName(int32_t alter)
{
    switch (alter) {
    case -2: return "flat-flat";
    case -1: return "flat";
    case 1: return "sharp";
    case 2: return "double-sharp";
    default: return "natural";
    }
}

namespace {

using score::Fraction;
using Wide = score::Fraction::Wide;

// Past this many ticks a whole note, moments are rounded to kRoundedTicks.
constexpr int64_t kMaxTicks = int64_t{1} << 22;
constexpr int64_t kRoundedTicks = 80640; // 2^8 * 3^2 * 5 * 7

constexpr int32_t kNatural[7] = {0, 2, 4, 5, 7, 9, 11}; // C D E F G A B
// The letters a key signature alters, in order.
constexpr int32_t kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6}; // F C G D A E B
constexpr int32_t kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};  // B E A D G C F


int32_t BandOf(int32_t velocity)
{
    int32_t band = 0;
    for (int32_t b = 1; b < static_cast<int32_t>(kMarks.size()); ++b)
        if (2 * velocity >= kMarks[static_cast<std::size_t>(b - 1)].velocity + kMarks[static_cast<std::size_t>(b)].velocity)
            band = b;
    return band;
}

// The alteration a key signature gives each letter.
std::array<int32_t, 7> KeyAlters(int32_t fifths)
{
    std::array<int32_t, 7> alters{};
    for (int32_t i = 0; i < std::min(fifths, 7); ++i)
        alters[static_cast<std::size_t>(kSharpOrder[i])] = 1;
    for (int32_t i = 0; i < std::min(-fifths, 7); ++i)
        alters[static_cast<std::size_t>(kFlatOrder[i])] = -1;
    return alters;
}

struct Spelled {
    int32_t step = 0, alter = 0, octave = 4;
};

Spelled Make(int32_t key, int32_t step, int32_t alter)
{
    return {step, alter, (key - alter - kNatural[step]) / 12 - 1}; // a multiple of 12: exact
}

// Spells the notes of one voice as ScoreWriters.h says.
class Speller {
public:
    explicit Speller(SpellingRule rule) : rule_(rule) {}

    Spelled Spell(int32_t key, int32_t fifths, bool minor)
    {
        const int32_t pc = theory::ClassOfNote(key);
        if (fifths != fifths_) {
            fifths_ = fifths;
            alters_ = KeyAlters(fifths);
            inKey_.fill(-1);
            for (int32_t s = 0; s < 7; ++s)
                inKey_[static_cast<std::size_t>(theory::Mod12(kNatural[s] + alters_[static_cast<std::size_t>(s)]))] = s;
        }
        const std::array<int32_t, 7>& alters = alters_;
        std::optional<Spelled> chosen;
        if (const int32_t s = inKey_[static_cast<std::size_t>(pc)]; s >= 0)
            chosen = Make(key, s, alters[static_cast<std::size_t>(s)]);
        if (!chosen && minor) {
            // The raised seventh of a minor key: its letter, a step up.
            const int32_t tonicPc = theory::Mod12(7 * fifths + 9);
            if (pc == theory::Mod12(tonicPc + 11)) {
                for (int32_t s = 0; s < 7 && !chosen; ++s)
                    if (theory::Mod12(kNatural[s] + alters[static_cast<std::size_t>(s)]) == theory::Mod12(pc - 1))
                        chosen = Make(key, s, alters[static_cast<std::size_t>(s)] + 1);
            }
        }
        if (!chosen) {
            // Outside the key: a white key as itself, a black one by the rule.
            for (int32_t s = 0; s < 7 && !chosen; ++s)
                if (kNatural[s] == pc)
                    chosen = Make(key, s, 0);
            if (!chosen) {
                const Spelled sharp = Make(key, Letter(theory::Mod12(pc - 1)), 1);
                const Spelled flat = Make(key, Letter(theory::Mod12(pc + 1)), -1);
                bool useSharp = rule_ != SpellingRule::Flats;
                if (rule_ == SpellingRule::ByDirection && previousKey_ >= 0)
                    useSharp = key > previousKey_ ? true : key < previousKey_ ? false : previousSharp_;
                // Never a flat and a sharp of one letter side by side.
                if (previousKey_ >= 0) {
                    const Spelled& candidate = useSharp ? sharp : flat;
                    if (candidate.step == previous_.step && candidate.alter * previous_.alter < 0)
                        useSharp = !useSharp;
                }
                chosen = useSharp ? sharp : flat;
                previousSharp_ = useSharp;
            }
        }
        previousKey_ = key;
        previous_ = *chosen;
        return *chosen;
    }
    void Keep(int32_t key, const Spelled& s)
    {
        previousKey_ = key;
        previous_ = s;
        if (s.alter != 0)
            previousSharp_ = s.alter > 0;
    }

private:
    static int32_t Letter(int32_t whitePc)
    {
        for (int32_t s = 0; s < 7; ++s)
            if (kNatural[s] == whitePc)
                return s;
        return 0;
    }
    SpellingRule rule_;
    int32_t fifths_ = 99; // no key yet
    std::array<int32_t, 7> alters_{};
    std::array<int32_t, 12> inKey_{}; // the letter of each pitch class in the key, or -1
    int32_t previousKey_ = -1;
    bool previousSharp_ = true;
    Spelled previous_;
};

// Clef and octave line as one line of states, highest first: treble with
// 15ma, with 8va, plain; bass plain, with 8vb, with 15mb.
constexpr int32_t kStates = 6, kTrebleState = 2, kBassState = 3;
constexpr int32_t kShift[kStates] = {2, 1, 0, 0, -1, -2};
Clef ClefOf(int32_t state) { return state <= kTrebleState ? Clef::Treble : Clef::Bass; }

// Ledger lines a note (a diatonic index: step + 7 * octave) needs in a state.
int32_t LedgerLines(int32_t diatonic, int32_t state)
{
    const bool treble = state <= kTrebleState;
    const int32_t top = treble ? 38 : 26, bottom = treble ? 30 : 18; // F5 E4, A3 G2
    const int32_t written = diatonic - 7 * kShift[state];
    if (written > top)
        return (written - top) / 2;
    if (written < bottom)
        return (bottom - written) / 2;
    return 0;
}

// One event of a voice in ticks, with what the pre-passes decided for it.
// (Its members ordered so that it packs: there is one a note.)
struct EventInfo {
    int64_t on = 0, end = 0;
    const std::string* markText = nullptr;
    // Its staff: a grace note's is that of the note it leads into.
    int32_t staff = 1;
    int32_t firstNote = 0; // into the voice's notes
    int32_t mark = -1;
    int32_t ottavaStart = 0;
    std::optional<Clef> clef;
    bool accent = false;
    bool ottavaStop = false;
    bool grace = false;
    int16_t loudest = 1; // the highest velocity of its notes (1 for a rest)
};

struct NoteInfo {
    Spelled spelled;
    // Tied to the note before or after: the source's tie, where the two
    // follow one another on one staff.
    bool tieFromPrevious = false, tieToNext = false;
};

struct VoiceInfo {
    const score::Voice* voice = nullptr;
    std::vector<EventInfo> events;
    std::vector<NoteInfo> notes;
};

struct LaneInfo {
    int32_t voice = 0, staff = 1, number = 1;
    bool primary = false;
    std::size_t cursor = 0;
    int32_t lastWritten = -1; // the event of the last piece written, by the bars before
};

// Which alteration each letter and octave of a staff has, in this bar and
// at the end of the one before.
struct StaffAccidentals {
    static constexpr int8_t kUnset = 9;
    static constexpr std::size_t kSlots = 7 * 12;
    std::array<int8_t, kSlots> now{}, before{};
    StaffAccidentals() { now.fill(kUnset), before.fill(kUnset); }
    static std::size_t Slot(int32_t step, int32_t octave)
    {
        return static_cast<std::size_t>(step + 7 * std::clamp(octave + 1, 0, 11));
    }
};

struct PartInfo {
    PartSetup setup;
    std::vector<VoiceInfo> voices;
    std::vector<LaneInfo> lanes;
    std::vector<StaffAccidentals> accidentals;
    int32_t fifths = 0;
    int32_t nextBar = 0;
};

// A written value's length in ticks, where it is a whole number of them.
struct Value {
    int64_t ticks;
    int32_t type, dots;
};

// Where beam groups end in a bar, and what a lane's writer reuses from bar
// to bar.
struct LaneScratch {
    std::vector<int64_t> beamBounds;
    std::vector<int32_t> eventOf;
    std::vector<int64_t> groupEnds;
    // The values a tuplet of `actual` in `normal` can write, longest first,
    // each with its real ticks: found once for a ratio, not for each piece.
    int32_t tupletActual = 0, tupletNormal = 0;
    std::vector<std::pair<const Value*, int64_t>> tupletValues;
};

} // namespace

struct ScoreLayout::Impl {
    std::vector<PartInfo> parts;
    std::vector<Value> values; // plain, longest first
    std::vector<int64_t> tempoAt;
    std::vector<TempoMark> tempi;
    std::vector<int64_t> keyAt;
    std::vector<score::KeyChange> keys; // `at` as given
    bool rounded = false;

    // Scratch for a bar.
    struct Segment {
        int64_t s, e;
        int32_t event; // -1: a rest
        int32_t graceFrom, graceTo;
    };
    std::vector<Segment> segments;
    std::vector<int32_t> graces;
    std::vector<int64_t> beats; // beat boundaries of the bar, its start and end among them
    struct StruckPiece {
        int64_t start;
        std::size_t lane, piece;
    };
    std::vector<StruckPiece> struck;
    LaneScratch lane;
    std::vector<int64_t> inBar;
    std::vector<std::vector<Piece>> spare; // pieces' room from bars before
};

namespace {

int64_t Lcm(int64_t a, int64_t b)
{
    const int64_t g = std::gcd(a, b);
    const Wide l = static_cast<Wide>(a / g) * b;
    return l > kMaxTicks ? kMaxTicks + 1 : static_cast<int64_t>(l);
}

} // namespace

ScoreLayout::ScoreLayout(const score::Score& score, const ScoreWriteOptions& options)
    : score_(score), impl_(new Impl)
{
    const score::Timeline timeline(score);
    if (timeline.BarCount() > kMaxBars) {
        delete impl_;
        throw platform::EFileFormatError("The score lasts " + std::to_string(timeline.BarCount()) +
                                         " bars; a score holds " + std::to_string(kMaxBars) + " at most");
    }
    // Ticks: every moment a whole number of them, with room for the grid a
    // beat falls back to (an eighth of it, or a sixth of a dotted one).
    int32_t maxUnit = 4;
    for (const score::MeterChange& m : score.meters)
        maxUnit = std::max(maxUnit, m.signature.unit);
    int64_t ticks = Lcm(4, 24 * static_cast<int64_t>(maxUnit));
    // Few denominators recur: the last is remembered, sparing a division.
    int64_t lastDen = 1;
    const auto need = [&](Fraction f) {
        if (f.Den() == lastDen)
            return;
        lastDen = f.Den();
        if (ticks % f.Den() != 0 && ticks <= kMaxTicks)
            ticks = Lcm(ticks, f.Den());
    };
    need(score.pickup);
    need(score.end);
    for (const score::Tempo& t : score.tempi)
        need(t.at);
    for (const score::KeyChange& k : score.keys)
        need(k.at);
    for (const score::Part& p : score.parts) {
        for (const score::Voice& v : p.voices)
            for (const score::Event& e : v.events) {
                need(e.onset);
                need(e.duration);
            }
        for (const score::Dynamic& d : p.dynamics)
            need(d.at);
    }
    if (ticks > kMaxTicks) {
        impl_->rounded = true;
        ticks = std::lcm(kRoundedTicks, int64_t{24} * maxUnit);
    }
    ticks_ = ticks;
    int64_t quotientOf = 1, quotient = ticks_; // ticks_ / the last denominator
    const auto toTicks = [&](Fraction f) -> int64_t {
        int64_t exact = 0;
        if (f.Den() != quotientOf) {
            quotientOf = f.Den();
            quotient = ticks_ / f.Den();
        }
        if (!impl_->rounded && !__builtin_mul_overflow(f.Num(), quotient, &exact))
            return exact; // the denominator divides the ticks
        const Wide scaled = static_cast<Wide>(f.Num()) * ticks_;
        if (!impl_->rounded)
            return static_cast<int64_t>(scaled / f.Den());
        return static_cast<int64_t>((2 * scaled + f.Den()) / (2 * static_cast<Wide>(f.Den())));
    };

    bars_.reserve(static_cast<std::size_t>(timeline.BarCount()));
    for (int32_t b = timeline.FirstBar(); b < timeline.FirstBar() + timeline.BarCount(); ++b) {
        const Fraction start = timeline.BarStart(b);
        const theory::TimeSignature sig = timeline.SignatureAt(start);
        bars_.push_back({toTicks(start), toTicks(timeline.BarLength(b)), toTicks(score::BarLengthOf(sig)), sig, b});
    }

    // Values in ticks, longest first.
    for (int32_t type = kBreve; type <= k128th; ++type) {
        const int64_t base = 2 * ticks_;
        if (base % (int64_t{1} << type) != 0)
            continue;
        const int64_t plain = base >> type;
        for (int32_t dots = 2; dots >= 0; --dots)
            if (plain % (int64_t{1} << dots) == 0)
                impl_->values.push_back({plain * 2 - (plain >> dots), type, dots});
    }
    std::sort(impl_->values.begin(), impl_->values.end(),
              [](const Value& a, const Value& b) { return a.ticks > b.ticks; });

    // Tempo marks on the beat of the metre where they stand.
    for (const score::Tempo& t : score.tempi) {
        TempoMark mark;
        mark.at = toTicks(t.at);
        mark.quartersPerMinute = t.quartersPerMinute;
        const theory::TimeSignature sig = timeline.SignatureAt(t.at);
        // The beat in whole notes: 1/unit, or 3/unit for a compound metre.
        const double beat = (Compound(sig) ? 3.0 : 1.0) / sig.unit;
        int32_t type = kWhole, unit = sig.unit;
        while (unit > 1 && type < k128th) {
            unit /= 2;
            ++type;
        }
        mark.beatType = Compound(sig) ? type - 1 : type;
        mark.beatDots = Compound(sig) ? 1 : 0;
        mark.perMinute = t.quartersPerMinute * 0.25 / beat;
        impl_->tempi.push_back(mark);
    }
    for (const score::KeyChange& k : score.keys)
        impl_->keys.push_back(k);
    // Each bar's tempo marks (those before the first bar's start in it), and
    // its key: shown at the start of the bar a change falls in, or of the
    // next one where it falls within a bar, and only where it changes.
    std::size_t tempo = 0, key = 0;
    const score::KeyChange* shown = nullptr;
    for (std::size_t b = 0; b < bars_.size(); ++b) {
        BarSpan& bar = bars_[b];
        bar.firstTempo = static_cast<int32_t>(tempo);
        while (tempo < impl_->tempi.size() && impl_->tempi[tempo].at < bar.start + bar.length)
            ++tempo;
        bar.endTempo = static_cast<int32_t>(tempo);
        const score::KeyChange* in = shown;
        int32_t index = -1;
        while (key < score.keys.size()) {
            const Fraction at = score.keys[key].at;
            const Wide scaled = static_cast<Wide>(at.Num()) * ticks_;
            if (static_cast<int64_t>((scaled + at.Den() - 1) / at.Den()) > bar.start)
                break;
            in = &score.keys[key];
            index = static_cast<int32_t>(key++);
        }
        if (in && (!shown || shown->fifths != in->fifths || shown->minor != in->minor))
            bar.key = index;
        shown = in;
    }

    std::vector<int64_t> keyTicks;
    for (const score::KeyChange& k : score.keys)
        keyTicks.push_back(toTicks(k.at));
    // The parts: notes in ticks, spelled; lanes; clefs; marks.
    for (const score::Part& part : score.parts) {
        PartInfo info;
        const int32_t staves = std::max(1, part.staves);
        info.voices.resize(part.voices.size());
        std::vector<std::vector<std::pair<std::size_t, std::size_t>>> onStaff(static_cast<std::size_t>(staves));
        std::size_t events = 0;
        for (const score::Voice& v : part.voices)
            events += v.events.size();
        if (staves == 1)
            onStaff[0].reserve(events);
        for (std::size_t v = 0; v < part.voices.size(); ++v) {
            VoiceInfo& vi = info.voices[v];
            vi.voice = &part.voices[v];
            vi.events.reserve(vi.voice->events.size());
            vi.notes.reserve(vi.voice->events.size());
            Speller speller(options.spelling);
            std::size_t keyIndex = 0;
            int64_t lastEnd = 0;
            const score::Event* previous = nullptr;
            for (std::size_t i = 0; i < vi.voice->events.size(); ++i) {
                const score::Event& e = vi.voice->events[i];
                // Made in place (the events are reserved): the one before,
                // if any, stands just before it.
                EventInfo& ei = vi.events.emplace_back();
                const int64_t on = toTicks(e.onset);
                ei.on = std::max(on, lastEnd);
                // Exact ticks add up; rounded ones are rounded at the end.
                const int64_t end = impl_->rounded ? toTicks(e.End()) : on + toTicks(e.duration);
                ei.end = e.IsGrace() ? ei.on : std::max(end, ei.on);
                if (!e.IsGrace())
                    lastEnd = ei.end;
                ei.firstNote = static_cast<int32_t>(vi.notes.size());
                while (keyIndex + 1 < keyTicks.size() && keyTicks[keyIndex + 1] <= on)
                    ++keyIndex;
                const bool keyed = !keyTicks.empty() && keyTicks[keyIndex] <= on;
                const int32_t fifths = keyed ? score.keys[keyIndex].fifths : 0;
                const bool minor = keyed && score.keys[keyIndex].minor;
                // Chords spelled from the top, which leads the direction.
                for (const score::Note& n : e.notes) {
                    NoteInfo ni;
                    if (n.spelled) {
                        ni.spelled = Make(n.key, n.spelled->step, n.spelled->alter);
                        speller.Keep(n.key, ni.spelled);
                    } else {
                        ni.spelled = speller.Spell(n.key, fifths, minor);
                    }
                    if (previous && !previous->IsGrace() && !e.IsGrace() && previous->staff == e.staff &&
                        vi.events[vi.events.size() - 2].end == ei.on)
                        for (std::size_t k = 0; k < previous->notes.size(); ++k)
                            if (previous->notes[k].tieToNext && previous->notes[k].key == n.key) {
                                ni.tieFromPrevious = true;
                                vi.notes[static_cast<std::size_t>(vi.events[vi.events.size() - 2].firstNote) + k]
                                    .tieToNext = true;
                            }
                    ei.accent = ei.accent || n.accent;
                    ei.loudest = static_cast<int16_t>(std::clamp<int32_t>(n.velocity, ei.loudest, INT16_MAX));
                    vi.notes.push_back(ni);
                }
                ei.grace = e.IsGrace();
                ei.staff = std::clamp(e.staff, 1, staves);
                for (std::size_t j = i; e.IsGrace() && j < vi.voice->events.size(); ++j)
                    if (!vi.voice->events[j].IsGrace()) {
                        ei.staff = std::clamp(vi.voice->events[j].staff, 1, staves);
                        break;
                    }
                if (!e.IsRest())
                    onStaff[static_cast<std::size_t>(ei.staff - 1)].push_back({v, i});
                previous = &e;
            }
        }
        // Lanes: each staff's voices that have notes on it, the first
        // written in every bar.
        int32_t number = 0;
        for (int32_t s = 1; s <= staves; ++s) {
            std::vector<bool> has(part.voices.size(), false);
            for (const auto& [v, i] : onStaff[static_cast<std::size_t>(s - 1)])
                has[v] = true;
            bool any = false;
            for (std::size_t v = 0; v < part.voices.size(); ++v)
                if (has[v]) {
                    info.lanes.push_back({static_cast<int32_t>(v), s, ++number, !any, 0});
                    any = true;
                }
            if (!any)
                info.lanes.push_back({0, s, ++number, true, 0});
        }
        for (const LaneInfo& li : info.lanes)
            info.setup.lanes.push_back({li.staff, li.number, li.primary});
        info.accidentals.resize(static_cast<std::size_t>(staves));

        // Clefs and octave lines, staff by staff, in time.
        for (int32_t s = 1; s <= staves; ++s) {
            auto& list = onStaff[static_cast<std::size_t>(s - 1)];
            const auto earlier = [&](const auto& a, const auto& b) {
                return info.voices[a.first].events[a.second].on < info.voices[b.first].events[b.second].on;
            };
            if (!std::is_sorted(list.begin(), list.end(), earlier))
                std::stable_sort(list.begin(), list.end(), earlier);
            // Each note's range of states that need at most four ledger lines.
            struct Fit {
                int32_t low, high; // states: low index = highest
            };
            std::vector<Fit> fits;
            fits.reserve(list.size());
            int32_t lowestKey = 127, highestKey = 0;
            for (const auto& [v, i] : list) {
                const score::Event& e = part.voices[v].events[i];
                const EventInfo& ei = info.voices[v].events[i];
                // A chord fits where its highest and lowest notes do.
                int32_t low = INT32_MAX, high = INT32_MIN;
                for (std::size_t n = 0; n < e.notes.size(); ++n) {
                    const Spelled& sp = info.voices[v].notes[static_cast<std::size_t>(ei.firstNote) + n].spelled;
                    low = std::min(low, sp.step + 7 * sp.octave);
                    high = std::max(high, sp.step + 7 * sp.octave);
                }
                Fit f{kStates, -1};
                for (int32_t state = 0; state < kStates; ++state) {
                    if (LedgerLines(low, state) <= 4 && LedgerLines(high, state) <= 4) {
                        f.low = std::min(f.low, state);
                        f.high = std::max(f.high, state);
                    }
                }
                if (f.high < 0) // past any: the nearest extreme
                    f = e.notes.front().key >= 60 ? Fit{0, 0} : Fit{kStates - 1, kStates - 1};
                fits.push_back(f);
                for (const score::Note& n : e.notes) {
                    lowestKey = std::min(lowestKey, n.key);
                    highestKey = std::max(highestKey, n.key);
                }
            }
            // Treble down to A3, bass up to E4; between, by the staff.
            int32_t base = kTrebleState;
            if (!list.empty() && lowestKey < 57)
                base = highestKey <= 64 || (staves > 1 && s == staves) ? kBassState : kTrebleState;
            if (staves > 1 && list.empty())
                base = s == staves ? kBassState : kTrebleState;
            // Octave lines and clef changes where one voice has the staff: a
            // line or clef another voice's notes would run into is not one a
            // musician draws, and where both voices climb the staff keeps its
            // clef.
            bool oneVoice = true;
            for (const auto& [v, i] : list)
                oneVoice = oneVoice && v == list.front().first;
            std::vector<int32_t> states(fits.size());
            for (std::size_t k = 0; k < fits.size(); ++k)
                states[k] = oneVoice ? std::clamp(base, fits[k].low, fits[k].high) : base;
            // A passage on one side keeps one state, the least far that fits
            // all of it, and takes in the notes around it that still fit and
            // lie off the staff on its side.
            for (std::size_t k = 0; k < states.size();) {
                if (states[k] == base) {
                    ++k;
                    continue;
                }
                const bool up = states[k] < base;
                std::size_t end = k;
                int32_t low = 0, high = kStates - 1;
                while (end < states.size() && states[end] != base && (states[end] < base) == up) {
                    low = std::max(low, fits[end].low);
                    high = std::min(high, fits[end].high);
                    ++end;
                }
                if (low <= high) {
                    const int32_t one = up ? high : low;
                    for (std::size_t j = k; j < end; ++j)
                        states[j] = one;
                    const auto leans = [&](std::size_t j) {
                        const auto& [v, i] = list[j];
                        const Spelled& sp =
                            info.voices[v].notes[static_cast<std::size_t>(info.voices[v].events[i].firstNote)].spelled;
                        return LedgerLines(sp.step + 7 * sp.octave, base) >= 1 &&
                               (sp.step + 7 * sp.octave > 28) == up;
                    };
                    std::size_t from = k;
                    while (from > 0 && states[from - 1] == base && fits[from - 1].low <= one &&
                           one <= fits[from - 1].high && leans(from - 1))
                        states[--from] = one;
                    while (end < states.size() && states[end] == base && fits[end].low <= one &&
                           one <= fits[end].high && leans(end))
                        states[end++] = one;
                }
                k = end;
            }
            info.setup.clefs.push_back(ClefOf(base));
            int32_t state = base;
            for (std::size_t k = 0; k < states.size(); ++k) {
                const auto& [v, i] = list[k];
                EventInfo& ei = info.voices[v].events[i];
                if (states[k] == state)
                    continue;
                if (ClefOf(states[k]) != ClefOf(state))
                    ei.clef = ClefOf(states[k]);
                if (kShift[state] != 0 && k > 0)
                    info.voices[list[k - 1].first].events[list[k - 1].second].ottavaStop = true;
                ei.ottavaStart = kShift[states[k]];
                state = states[k];
            }
            if (kShift[state] != 0 && !list.empty())
                info.voices[list.back().first].events[list.back().second].ottavaStop = true;
        }

        // Dynamics: the source's, or marks of the velocities' levels.
        if (!part.dynamics.empty()) {
            for (const score::Dynamic& d : part.dynamics) {
                const int64_t at = toTicks(d.at);
                EventInfo* best = nullptr;
                for (const auto& [v, i] : onStaff[static_cast<std::size_t>(std::clamp(d.staff, 1, staves) - 1)]) {
                    EventInfo& ei = info.voices[v].events[i];
                    if (ei.on >= at && !part.voices[v].events[i].IsGrace() && (!best || ei.on < best->on))
                        best = &ei;
                }
                if (best && !best->markText)
                    best->markText = &d.mark;
            }
        } else {
            struct Struck {
                int64_t on, end;
                int32_t band;
                EventInfo* event;
            };
            std::vector<Struck> struck;
            struck.reserve(events);
            for (auto& staffList : onStaff)
                for (const auto& [v, i] : staffList) {
                    // From what the first pass kept: the score's events lie
                    // far apart in memory.
                    EventInfo& ei = info.voices[v].events[i];
                    if (!ei.grace)
                        struck.push_back({ei.on, ei.end, BandOf(ei.loudest), &ei});
                }
            const auto earlier = [](const Struck& a, const Struck& b) { return a.on < b.on; };
            if (!std::is_sorted(struck.begin(), struck.end(), earlier))
                std::stable_sort(struck.begin(), struck.end(), earlier);
            // One at each moment: the loudest.
            std::size_t kept = 0;
            for (std::size_t k = 0; k < struck.size(); ++k) {
                if (kept > 0 && struck[kept - 1].on == struck[k].on) {
                    struck[kept - 1].band = std::max(struck[kept - 1].band, struck[k].band);
                    struck[kept - 1].end = std::max(struck[kept - 1].end, struck[k].end);
                } else {
                    struck[kept++] = struck[k];
                }
            }
            struck.resize(kept);
            // The beat of the bar `t` falls in; asked in time order, so the
            // bar is found walking on from the one asked before.
            std::size_t atBar = 0;
            const auto beatAt = [&](int64_t t) {
                while (atBar + 1 < bars_.size() && bars_[atBar + 1].start <= t)
                    ++atBar;
                const BarSpan& bar = bars_[atBar];
                return (Compound(bar.signature) ? 3 : 1) * ticks_ / bar.signature.unit;
            };
            int32_t level = -1;
            for (std::size_t k = 0; k < struck.size();) {
                std::size_t end = k;
                while (end < struck.size() && struck[end].band == struck[k].band)
                    ++end;
                const int32_t band = struck[k].band;
                const int32_t next = end < struck.size() ? struck[end].band : -1;
                const int64_t span = (end < struck.size() ? struck[end].on : struck[end - 1].end) - struck[k].on;
                const bool single = end - k == 1;
                const bool holds = span >= beatAt(struck[k].on);
                if (level < 0) {
                    if (single && next >= 0 && next < band) {
                        level = next; // an accented first note at the level after it
                        struck[k].event->accent = true;
                    } else {
                        level = band;
                    }
                    struck[k].event->mark = level;
                } else if (band > level && next >= 0 && next < band && (single || !holds)) {
                    for (std::size_t j = k; j < end; ++j)
                        struck[j].event->accent = true;
                } else if (band != level && holds) {
                    level = band;
                    struck[k].event->mark = level;
                }
                k = end;
            }
        }
        impl_->parts.push_back(std::move(info));
    }
}

ScoreLayout::~ScoreLayout() { delete impl_; }

const PartSetup& ScoreLayout::Setup(std::size_t part) const { return impl_->parts[part].setup; }

std::optional<score::KeyChange> ScoreLayout::FirstKey() const
{
    if (score_.keys.empty())
        return std::nullopt;
    return score_.keys.front();
}

namespace {

// Lays out the pieces of one lane in one bar.
class LaneWriter {
public:
    LaneWriter(const std::vector<Value>& values, const std::vector<int64_t>& beats, int64_t origin, int64_t middle,
               bool compound, Bar& bar, Lane& lane, const VoiceInfo& voice, bool simpleBeats, int64_t perWhole,
               LaneScratch& scratch, int32_t& lastWritten, int64_t frameStart)
        : values_(values), beats_(beats), origin_(origin), middle_(middle), compound_(compound), bar_(bar),
          lane_(lane), voice_(voice), simpleBeats_(simpleBeats), perWhole_(perWhole), scratch_(scratch),
          lastWritten_(lastWritten), frameStart_(frameStart)
    {
        scratch_.eventOf.clear();
        scratch_.groupEnds.clear();
    }

    using Segment = ScoreLayout::Impl::Segment;

    void Write(const std::vector<Segment>& segments, const std::vector<int32_t>& graces)
    {
        const int64_t b0 = bar_.start, b1 = bar_.start + bar_.length;
        // Groups: beats, each plain or a tuplet, a tuplet of two beats where
        // one beat alone cannot hold it.
        std::size_t seg = 0;
        int64_t plainFrom = -1;
        for (std::size_t g = 0; g + 1 < beats_.size();) {
            const int64_t g0 = beats_[g], g1 = beats_[g + 1];
            if (g0 < b0 || g1 > b1) { // outside the bar (a pickup's notional beats)
                ++g;
                continue;
            }
            // A pickup's first beat, where it is no note value's length (5/16),
            // is measured from where it would begin.
            const bool valueLike = ValueLength(g1 - g0);
            const int64_t frame = g == 0 && frameStart_ < g0 && !valueLike ? frameStart_ : g0;
            if (Plain(segments, g0, g1, frame)) {
                if (plainFrom < 0)
                    plainFrom = g0;
                ++g;
                continue;
            }
            if (plainFrom >= 0) {
                WritePlain(segments, graces, plainFrom, g0, seg);
                plainFrom = -1;
            }
            if (frame < g0) { // no tuplet in part of a beat
                WriteRounded(segments, graces, g0, g1, seg, frame);
                ++g;
                continue;
            }
            std::size_t span = 1;
            Ratio ratio = TupletOf(segments, g0, g1, compound_);
            const bool crosses = Crossing(segments, g1) && g + 2 < beats_.size() && beats_[g + 2] <= b1;
            if (simpleBeats_ && crosses && (g0 - origin_) % (2 * (g1 - g0)) == 0 &&
                beats_[g + 2] - g1 == g1 - g0) {
                const Ratio wide = TupletOf(segments, g0, beats_[g + 2], false);
                if (wide.actual > 0 && (ratio.actual == 0 || !Plain(segments, g1, beats_[g + 2], g1))) {
                    ratio = wide;
                    span = 2;
                }
            }
            const int64_t end = beats_[g + span];
            if (ratio.actual > 0 && WriteTuplet(segments, graces, g0, end, ratio, seg)) {
                g += span;
                continue;
            }
            if (Threefold(g1 - g0) && span == 1) { // its three parts as plain beats of their own
                const int64_t third = (g1 - g0) / 3;
                const std::size_t before = lane_.pieces.size();
                const int64_t gracesBefore = gracesDone_;
                const std::size_t groupsBefore = groupEnds_.size();
                bool ok = true;
                for (int32_t k = 0; k < 3 && ok; ++k) {
                    const int64_t a = g0 + k * third, b = a + third;
                    const Ratio r = TupletOf(segments, a, b, false);
                    ok = Plain(segments, a, b, a) ? (WritePlain(segments, graces, a, b, seg), true)
                                                      : r.actual > 0 && WriteTuplet(segments, graces, a, b, r, seg);
                }
                if (ok) {
                    ++g;
                    continue;
                }
                lane_.pieces.resize(before);
                eventOf_.resize(before);
                groupEnds_.resize(groupsBefore);
                gracesDone_ = gracesBefore;
            }
            WriteRounded(segments, graces, g0, g1, seg);
            ++g;
        }
        if (plainFrom >= 0)
            WritePlain(segments, graces, plainFrom, b1, seg);
        Ties();
        Beams();
    }

private:
    struct Ratio {
        int32_t actual = 0, normal = 0;
    };

    // Calls f(a, b, segment index) for each segment's part within [g0, g1).
    template <typename F> void Parts(const std::vector<Segment>& segments, int64_t g0, int64_t g1, F&& f) const
    {
        auto it = std::upper_bound(segments.begin(), segments.end(), g0,
                                   [](int64_t v, const Segment& s) { return v < s.e; });
        for (; it != segments.end() && it->s < g1; ++it)
            f(std::max(it->s, g0), std::min(it->e, g1), static_cast<std::size_t>(it - segments.begin()));
    }

    // Whether `r` ticks into a group lies on its grid of plain values: the
    // group's odd part (but a natural three) divides it.
    bool OnValueGrid(int64_t r, int64_t group, bool compound) const
    {
        if (r == 0)
            return true;
        int64_t odd = group >> std::countr_zero(static_cast<uint64_t>(group));
        if (compound && odd % 3 == 0)
            odd /= 3;
        return r % odd == 0 && r % values_.back().ticks == 0;
    }

    // Whether `ticks` is a whole note times 2^k or 3 * 2^k.
    bool ValueLength(int64_t ticks) const
    {
        if (ticks == valueLengthOf_)
            return valueLength_;
        const int64_t g = std::gcd(ticks, perWhole_);
        const int64_t num = ticks / g, den = perWhole_ / g;
        valueLengthOf_ = ticks;
        valueLength_ = (den & (den - 1)) == 0 && (num == 1 || num == 3 || (num & (num - 1)) == 0);
        return valueLength_;
    }

    // A group of three (a dotted beat, or the three of 2+3) divides in
    // three by nature. Groups are mostly of one length: the last is kept.
    bool Threefold(int64_t group) const
    {
        if (group != threefoldOf_) {
            threefoldOf_ = group;
            threefold_ = (group / std::gcd(group, perWhole_)) % 3 == 0;
        }
        return threefold_;
    }
    mutable int64_t threefoldOf_ = 0, valueLengthOf_ = 0;
    mutable bool threefold_ = false, valueLength_ = false;

    // Whether [g0, g1) holds plain values only, measured from `frame` (g0,
    // or for a pickup's first beat where that beat would begin).
    bool Plain(const std::vector<Segment>& segments, int64_t g0, int64_t g1, int64_t frame) const
    {
        const bool compound = Threefold(g1 - frame);
        bool plain = true;
        Parts(segments, g0, g1, [&](int64_t a, int64_t b, std::size_t) {
            plain = plain && OnValueGrid(a - frame, g1 - frame, compound) && OnValueGrid(b - frame, g1 - frame, compound);
        });
        return plain;
    }

    // Whether a note sounds on across `at`: one event over it, or one tied
    // whole into the next there (as a file's tied notes are read).
    bool Crossing(const std::vector<Segment>& segments, int64_t at) const
    {
        bool crossing = false;
        Parts(segments, at - 1, at + 1, [&](int64_t a, int64_t b, std::size_t k) {
            crossing = crossing || (a < at && b > at);
            const int32_t event = segments[k].event;
            if (b == at && event >= 0 && segments[k].e == at && k + 1 < segments.size() &&
                segments[k + 1].event == event && segments[k + 1].s == at)
                crossing = true; // one event, split where the tempo changes
            if (b == at && event >= 0 && segments[k].e == at && k + 1 < segments.size() &&
                segments[k + 1].event == event + 1 && segments[k + 1].s == at) {
                const EventInfo& ei = voice_.events[static_cast<std::size_t>(event)];
                const std::size_t count = voice_.voice->events[static_cast<std::size_t>(event)].notes.size();
                bool tied = count > 0;
                for (std::size_t n = 0; n < count; ++n)
                    tied = tied && voice_.notes[static_cast<std::size_t>(ei.firstNote) + n].tieToNext;
                crossing = crossing || tied;
            }
        });
        return crossing;
    }

    Ratio TupletOf(const std::vector<Segment>& segments, int64_t g0, int64_t g1, bool) const
    {
        const int64_t group = g1 - g0;
        const bool compound = Threefold(group);
        int64_t odd = 1;
        bool overflow = false;
        const auto take = [&](int64_t r) {
            if (r == 0 || overflow)
                return;
            int64_t den = group / std::gcd(r, group);
            if (compound && den % 3 == 0)
                den /= 3;
            while (den % 2 == 0)
                den /= 2;
            odd = std::lcm(odd, den);
            overflow = odd > 31;
        };
        std::optional<score::Tuplet> marked;
        Parts(segments, g0, g1, [&](int64_t a, int64_t b, std::size_t k) {
            take(a - g0);
            take(b - g0);
            if (segments[k].event >= 0 && voice_.voice->events[static_cast<std::size_t>(segments[k].event)].tuplet)
                marked = voice_.voice->events[static_cast<std::size_t>(segments[k].event)].tuplet;
        });
        if (overflow || odd == 1 || (compound && odd % 3 == 0))
            return {};
        Ratio r;
        r.actual = static_cast<int32_t>(odd);
        r.normal = compound ? 3 : 1;
        while (r.normal * 2 < r.actual)
            r.normal *= 2;
        // The source's own ratio, where it says the same (6 in 4 for 3 in 2).
        if (marked && marked->actual <= 64 && marked->normal <= 64 && marked->actual % r.actual == 0 &&
            group % marked->normal == 0)
            r = {marked->actual, marked->normal};
        if (group % r.normal != 0)
            return {};
        return r;
    }

    // Every value from the breve to the 128th with up to two dots, longest
    // first, its `ticks` the numerator of its length: (2^(dots+1) - 1) / 2^(type+dots-1)
    // whole notes.
    static const std::vector<Value>& Shapes()
    {
        static const std::vector<Value> shapes = [] {
            std::vector<Value> all;
            for (int32_t type = kBreve; type <= k128th; ++type)
                for (int32_t dots = 0; dots <= 2; ++dots)
                    all.push_back({(int64_t{2} << dots) - 1, type, dots});
            std::sort(all.begin(), all.end(), [](const Value& a, const Value& b) {
                // a.ticks / 2^(a.type + a.dots) against b's
                return a.ticks * (int64_t{1} << (b.type + b.dots)) > b.ticks * (int64_t{1} << (a.type + a.dots));
            });
            return all;
        }();
        return shapes;
    }

    // The values whose length in a tuplet of `r` is a whole number of
    // ticks, longest first, with that length.
    const std::vector<std::pair<const Value*, int64_t>>& TupletValues(Ratio r) const
    {
        if (scratch_.tupletActual != r.actual || scratch_.tupletNormal != r.normal) {
            scratch_.tupletActual = r.actual;
            scratch_.tupletNormal = r.normal;
            scratch_.tupletValues.clear();
            for (const Value& shape : Shapes()) {
                // shape.ticks is its length in whole notes * 2^(type + dots) / 2.
                // Ticks a whole note, ratios and values are small: 64 bits hold these.
                const int64_t scaled = shape.ticks * 2 * perWhole_ * r.normal;
                const int64_t den = (int64_t{1} << (shape.type + shape.dots)) * r.actual;
                if (scaled % den == 0)
                    scratch_.tupletValues.push_back({&shape, scaled / den});
            }
        }
        return scratch_.tupletValues;
    }

    // The longest value from `s` to at most `limit` that `ok` accepts.
    template <typename Ok> const Value* Longest(int64_t room, Ok&& ok) const
    {
        for (const Value& v : values_)
            if (v.ticks <= room && ok(v))
                return &v;
        return nullptr;
    }

    Piece& Add(int64_t start, int64_t ticks, const Value& v, std::size_t segment, const std::vector<Segment>& segments)
    {
        Piece p;
        p.start = start;
        p.ticks = ticks;
        p.type = v.type;
        p.dots = v.dots;
        const int32_t event = segments[segment].event;
        p.rest = event < 0;
        eventOf_.push_back(event);
        lane_.pieces.push_back(p);
        return lane_.pieces.back();
    }

    void Graces(std::size_t segment, int64_t at, const std::vector<Segment>& segments, const std::vector<int32_t>& graces)
    {
        const Segment& s = segments[segment];
        if (s.s != at || gracesDone_ > static_cast<int64_t>(segment))
            return;
        gracesDone_ = static_cast<int64_t>(segment) + 1;
        for (int32_t k = s.graceFrom; k < s.graceTo; ++k) {
            const int32_t event = graces[static_cast<std::size_t>(k)];
            const score::Event& e = voice_.voice->events[static_cast<std::size_t>(event)];
            Piece p;
            p.start = at;
            p.grace = true;
            p.type = e.graceValue == Fraction(1, 16) ? 5 : e.graceValue == Fraction(1, 32) ? 6 : kEighth;
            // Played before the beat, quickly, the note it leads into on time
            // (an appoggiatura would take half of it).
            p.graceSlash = true;
            eventOf_.push_back(event);
            lane_.pieces.push_back(p);
        }
    }

    // [from, to): whole beats of plain values, split as ScoreWriters.h says.
    void WritePlain(const std::vector<Segment>& segments, const std::vector<int32_t>& graces, int64_t from, int64_t to,
                    std::size_t&)
    {
        Parts(segments, from, to, [&](int64_t a, int64_t b, std::size_t k) {
            const bool rest = segments[k].event < 0;
            for (int64_t s = a; s < b;) {
                Graces(k, s, segments, graces);
                auto next = std::upper_bound(beats_.begin(), beats_.end(), s);
                const int64_t nextBeat = next == beats_.end() ? b : *next;
                const bool onBeat = std::binary_search(beats_.begin(), beats_.end(), s);
                int64_t limit = b;
                const bool landOnBeat = compound_ || rest;
                if (!onBeat) {
                    limit = std::min(limit, nextBeat);
                } else {
                    if (landOnBeat && b > nextBeat) {
                        auto last = std::upper_bound(beats_.begin(), beats_.end(), b);
                        limit = *std::prev(last);
                    }
                    if (middle_ > 0 && s != origin_ && s < middle_ && middle_ < limit)
                        limit = middle_;
                }
                const Value* v = Longest(limit - s, [&](const Value& value) {
                    if (landOnBeat && onBeat && s + value.ticks > nextBeat &&
                        !std::binary_search(beats_.begin(), beats_.end(), s + value.ticks))
                        return false;
                    if (rest && !compound_ && value.dots > 0 && s + value.ticks > nextBeat)
                        return false;
                    return true;
                });
                if (!v)
                    v = &values_.back();
                Add(s, std::min(v->ticks, b - s), *v, k, segments);
                s += v->ticks;
            }
        });
    }

    // [g0, g1) as one tuplet; false, writing nothing, where its parts do not
    // come to written values.
    bool WriteTuplet(const std::vector<Segment>& segments, const std::vector<int32_t>& graces, int64_t g0, int64_t g1,
                     Ratio r, std::size_t&)
    {
        const std::size_t before = lane_.pieces.size();
        const int64_t gracesBefore = gracesDone_;
        bool ok = true;
        Parts(segments, g0, g1, [&](int64_t a, int64_t b, std::size_t k) {
            for (int64_t s = a; s < b && ok;) {
                Graces(k, s, segments, graces);
                // The longest value whose length in the tuplet, real ticks
                // = its written length * normal / actual, is whole and fits.
                const Value* v = nullptr;
                int64_t real = 0;
                for (const auto& [shape, ticks] : TupletValues(r)) {
                    if (ticks > b - s)
                        continue;
                    v = shape;
                    real = ticks;
                    break;
                }
                if (!v || real == 0) {
                    ok = false;
                    break;
                }
                Piece& p = Add(s, real, *v, k, segments);
                p.tupletActual = r.actual;
                p.tupletNormal = r.normal;
                s += real;
            }
        });
        if (!ok || lane_.pieces.size() == before) {
            lane_.pieces.resize(before);
            eventOf_.resize(before);
            gracesDone_ = gracesBefore;
            return false;
        }
        // The bracket: from the first piece to the last, graces aside.
        std::size_t first = before, last = lane_.pieces.size() - 1;
        while (lane_.pieces[first].grace)
            ++first;
        lane_.pieces[first].tupletStart = true;
        lane_.pieces[last].tupletStop = true;
        for (std::size_t k = before; k < lane_.pieces.size(); ++k)
            if (lane_.pieces[k].grace) {
                lane_.pieces[k].tupletActual = 0;
                lane_.pieces[k].tupletNormal = 0;
            }
        groupEnds_.push_back(g1);
        return true;
    }

    // A beat whose moments fit no tuplet: each moved to the nearest eighth
    // of it (sixth of a dotted one); what comes to nothing is a grace note,
    // or no rest at all.
    void WriteRounded(const std::vector<Segment>& segments, const std::vector<int32_t>& graces, int64_t g0,
                      int64_t g1, std::size_t& seg, std::optional<int64_t> from = std::nullopt)
    {
        const int64_t frame = from.value_or(g0); // where the grid is counted from
        // A step that the beat's start lies on and that plain values make up;
        // failing one, the shortest value.
        const int64_t finest = values_.back().ticks;
        int64_t step = (g1 - frame) / (Threefold(g1 - frame) ? 6 : 8);
        while ((g0 - frame) % step != 0 && step % 2 == 0 && step / 2 >= finest)
            step /= 2;
        if (step < finest || step % finest != 0 || (g0 - frame) % step != 0)
            step = finest;
        std::vector<Segment> moved;
        std::vector<std::size_t> original;
        int64_t last = g0;
        Parts(segments, g0, g1, [&](int64_t a, int64_t b, std::size_t k) {
            Segment s = segments[k];
            original.push_back(k);
            const auto round = [&](int64_t t) {
                return t == g1 ? g1 : std::max(g0, frame + (t - frame + step / 2) / step * step);
            };
            s.s = std::max(last, round(a));
            s.e = std::max(s.s, round(b));
            // What goes on from the bar before keeps a step, so that its tie
            // ends on a note.
            if (s.e == s.s && a == bar_.start && s.event >= 0 && s.s + step <= g1) {
                const EventInfo& ei = voice_.events[static_cast<std::size_t>(s.event)];
                if ((ei.on < bar_.start && lastWritten_ == s.event) ||
                    (ei.on == bar_.start && TiedOn(s.event) && lastWritten_ == s.event - 1))
                    s.e = s.s + step;
            }
            last = s.e;
            moved.push_back(s);
        });
        // In order: each part's grace notes, then the part, or a grace note
        // of its own where it came to nothing.
        for (std::size_t k = 0; k < moved.size(); ++k) {
            const Segment& s = moved[k];
            if (segments[original[k]].s >= g0) { // its grace notes, where it begins here
                gracesDone_ = static_cast<int64_t>(original[k]);
                Graces(original[k], segments[original[k]].s, segments, graces);
            }
            if (s.e <= s.s) {
                // A note that ends here unwritten is a grace note; one that
                // goes on sounds from the next beat instead.
                const EventInfo* ei = s.event >= 0 ? &voice_.events[static_cast<std::size_t>(s.event)] : nullptr;
                // One tied on from the note before only lengthens it.
                if (ei && ei->end <= g1 && TiedOn(s.event)) {
                    vanished_.push_back(s.event);
                    continue;
                }
                if (ei && ei->end <= g1 && segments[original[k]].e == ei->end && !Written(s.event)) {
                    Piece p;
                    p.start = s.s;
                    p.grace = p.graceSlash = true;
                    p.type = 5;
                    eventOf_.push_back(s.event);
                    lane_.pieces.push_back(p);
                }
                continue;
            }
            gracesDone_ = INT64_MAX; // written just above
            std::vector<Segment> one{s};
            WritePlain(one, graces, s.s, s.e, seg);
        }
        gracesDone_ = static_cast<int64_t>(original.empty() ? 0 : original.back() + 1);
    }

    // Whether every note of `event` is tied on from the event before.
    bool TiedOn(int32_t event) const
    {
        const EventInfo& ei = voice_.events[static_cast<std::size_t>(event)];
        const std::size_t count = voice_.voice->events[static_cast<std::size_t>(event)].notes.size();
        for (std::size_t n = 0; n < count; ++n)
            if (!voice_.notes[static_cast<std::size_t>(ei.firstNote) + n].tieFromPrevious)
                return false;
        return count > 0;
    }

    // Whether a piece of `event` is written already, in this bar or, tied
    // into it, in the bar before.
    bool Written(int32_t event) const
    {
        for (std::size_t k = 0; k < lane_.pieces.size(); ++k)
            if (eventOf_[k] == event && !lane_.pieces[k].grace)
                return true;
        return voice_.events[static_cast<std::size_t>(event)].on < bar_.start && lastWritten_ == event;
    }

    // Ties join the pieces of one event, within the bar and across its
    // lines; the source's ties join events.
    void Ties()
    {
        std::vector<Piece>& pieces = lane_.pieces;
        const int64_t b0 = bar_.start, b1 = bar_.start + bar_.length;
        // The first and last sounding piece of each event in the bar.
        const auto same = [&](std::size_t k, std::size_t j) {
            return !pieces[j].grace && eventOf_[j] == eventOf_[k];
        };
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            Piece& p = pieces[k];
            const int32_t event = eventOf_[k];
            if (event < 0)
                continue;
            const EventInfo& ei = voice_.events[static_cast<std::size_t>(event)];
            const score::Event& e = voice_.voice->events[static_cast<std::size_t>(event)];
            p.firstNote = static_cast<int32_t>(bar_.notes.size());
            p.noteCount = static_cast<int32_t>(e.notes.size());
            // Pieces of one event stand together, grace notes aside.
            bool first = true, last = true;
            if (!p.grace) {
                std::size_t j = k;
                while (j > 0 && pieces[j - 1].grace)
                    --j;
                first = j == 0 || !same(k, j - 1);
                j = k + 1;
                while (j < pieces.size() && pieces[j].grace)
                    ++j;
                last = j == pieces.size() || !same(k, j);
            }
            // Tied over the bar line from the piece written last.
            const bool before = !first || (!p.grace && ei.on < b0 && lastWritten_ == event);
            const bool after = !last || (!p.grace && ei.end > b1);
            const bool struck = p.grace || !before;
            for (std::size_t n = 0; n < e.notes.size(); ++n) {
                const NoteInfo& ni = voice_.notes[static_cast<std::size_t>(ei.firstNote) + n];
                WrittenNote w;
                w.key = e.notes[n].key;
                w.step = ni.spelled.step;
                w.alter = ni.spelled.alter;
                w.octave = ni.spelled.octave;
                w.tieStop = !p.grace && (before || (first && struck && ni.tieFromPrevious));
                const bool next = std::find(vanished_.begin(), vanished_.end(), event + 1) == vanished_.end();
                w.tieStart = !p.grace && (after || (last && ni.tieToNext && next));
                bar_.notes.push_back(w);
            }
            if (first && struck) {
                p.dynamic = ei.mark;
                p.dynamicText = ei.markText;
                p.words = e.words.empty() ? nullptr : &e.words;
                p.accent = ei.accent;
                p.clef = ei.clef;
                p.ottavaStart = ei.ottavaStart;
            }
            p.ottavaStop = last && !after && ei.ottavaStop;
        }
        for (std::size_t k = pieces.size(); k-- > 0;)
            if (!pieces[k].grace) {
                lastWritten_ = eventOf_[k];
                break;
            }
    }

    // Runs of eighths and shorter within one beam group, rests and grace
    // notes breaking them.
    void Beams()
    {
        std::vector<Piece>& pieces = lane_.pieces;
        const auto groupOf = [&](const Piece& p) -> int64_t {
            for (int64_t end : groupEnds_)
                if (p.start < end && p.tupletActual > 0)
                    return -end;
            auto it = std::upper_bound(beamBounds_.begin(), beamBounds_.end(), p.start);
            return it == beamBounds_.end() ? INT64_MAX : *it;
        };
        for (std::size_t k = 0; k < pieces.size();) {
            const auto beamable = [&](std::size_t j) {
                return !pieces[j].rest && !pieces[j].grace && !pieces[j].measureRest && BeamsOf(pieces[j].type) > 0;
            };
            if (!beamable(k)) {
                ++k;
                continue;
            }
            const int64_t group = groupOf(pieces[k]);
            std::size_t end = k + 1;
            while (end < pieces.size() && beamable(end) && groupOf(pieces[end]) == group)
                ++end;
            if (end - k >= 2) {
                for (int32_t level = 1; level <= kMaxBeams; ++level)
                    for (std::size_t j = k; j < end; ++j) {
                        if (BeamsOf(pieces[j].type) < level)
                            continue;
                        const bool before = j > k && BeamsOf(pieces[j - 1].type) >= level;
                        const bool after = j + 1 < end && BeamsOf(pieces[j + 1].type) >= level;
                        Beam& b = pieces[j].beams[static_cast<std::size_t>(level - 1)];
                        b = before && after ? Beam::Continue
                            : before        ? Beam::End
                            : after         ? Beam::Begin
                            : j == k        ? Beam::ForwardHook
                                            : Beam::BackwardHook;
                    }
            }
            k = end;
        }
    }

private:
    const std::vector<Value>& values_;
    const std::vector<int64_t>& beats_;
    int64_t origin_, middle_;
    bool compound_;
    Bar& bar_;
    Lane& lane_;
    const VoiceInfo& voice_;
    bool simpleBeats_;
    int64_t perWhole_;
    LaneScratch& scratch_;
    int32_t& lastWritten_;
    int64_t frameStart_; // where the bar's first beat would begin: before it, in a pickup
    std::vector<int32_t> vanished_; // events tied on that came to nothing
    const std::vector<int64_t>& beamBounds_ = scratch_.beamBounds;
    std::vector<int32_t>& eventOf_ = scratch_.eventOf;
    std::vector<int64_t>& groupEnds_ = scratch_.groupEnds;
    int64_t gracesDone_ = 0;
};

} // namespace

void ScoreLayout::LayOut(std::size_t partIndex, int32_t index, Bar& bar)
{
    Impl& impl = *impl_;
    PartInfo& part = impl.parts[partIndex];
    const BarSpan& span = bars_[static_cast<std::size_t>(index)];
    const theory::TimeSignature sig = span.signature;
    bar.number = span.number;
    bar.start = span.start;
    bar.length = span.length;
    bar.pickup = span.number == 0;
    bar.last = index + 1 == BarCount();
    bar.signature = sig;
    bar.newSignature = index == 0 || bars_[static_cast<std::size_t>(index - 1)].signature != sig;
    bar.newKey.reset();
    const int64_t b0 = span.start, b1 = span.start + span.length;
    if (span.key >= 0)
        bar.newKey = impl.keys[static_cast<std::size_t>(span.key)];
    bar.tempi.assign(impl.tempi.begin() + span.firstTempo, impl.tempi.begin() + span.endTempo);
    bar.notes.clear();
    for (Lane& lane : bar.lanes) {
        lane.pieces.clear();
        impl.spare.push_back(std::move(lane.pieces));
    }
    bar.lanes.clear();

    // The metre's beats in ticks, from where the bar would start were it
    // whole.
    const bool compound = Compound(sig);
    const int64_t origin = b0 + span.length - span.full;
    const int64_t unit = ticks_ / sig.unit;
    std::vector<int64_t>& beats = impl.beats;
    beats.clear();
    std::vector<int64_t>& beamBounds = impl.lane.beamBounds;
    beamBounds.clear();
    int32_t beatCount = sig.beats;
    if (compound) {
        beatCount = sig.beats / 3;
        for (int32_t k = 0; k <= beatCount; ++k)
            beats.push_back(origin + 3 * k * unit);
    } else if (sig.unit >= 8 && sig.beats >= 4) {
        // Groups of two, the last of three where they are odd: 2+3, 2+2+3.
        int64_t at = 0;
        beats.push_back(origin);
        beatCount = 0;
        while (at < sig.beats) {
            at += sig.beats - at == 3 ? 3 : 2;
            beats.push_back(origin + at * unit);
            ++beatCount;
        }
    } else {
        for (int32_t k = 0; k <= sig.beats; ++k)
            beats.push_back(origin + k * unit);
    }
    const bool simpleBeats = !compound && !(sig.unit >= 8 && sig.beats >= 4);
    const int64_t middle = beatCount % 2 == 0 && beatCount >= 4 ? beats[static_cast<std::size_t>(beatCount / 2)] : -1;
    // Beams by the beat, a quarter at most in a metre of halves.
    if (simpleBeats && sig.unit < 4) {
        for (int64_t t = origin + ticks_ / 4; t <= origin + span.full; t += ticks_ / 4)
            beamBounds.push_back(t);
    } else {
        beamBounds.assign(beats.begin() + 1, beats.end());
    }
    // Beats of a pickup bar lie partly before it; the bar's start bounds one.
    int64_t frameStart = b0;
    for (int64_t t : beats)
        if (t <= b0)
            frameStart = t;
    std::vector<int64_t>& inBar = impl.inBar;
    inBar.clear();
    inBar.push_back(b0);
    for (int64_t t : beats)
        if (t > b0 && t < b1)
            inBar.push_back(t);
    inBar.push_back(b1);
    beats.swap(inBar);

    for (LaneInfo& li : part.lanes) {
        const VoiceInfo& voice = part.voices[static_cast<std::size_t>(li.voice)];
        const auto& events = voice.voice->events;
        auto& segments = impl.segments;
        auto& graces = impl.graces;
        segments.clear();
        graces.clear();
        while (li.cursor < events.size() && voice.events[li.cursor].end <= b0 &&
               !(events[li.cursor].IsGrace() && voice.events[li.cursor].on == b0 && b0 < b1))
            ++li.cursor;
        bool music = false;
        int64_t at = b0;
        const int32_t firstGrace = 0;
        int32_t graceFrom = firstGrace;
        for (std::size_t i = li.cursor; i < events.size(); ++i) {
            const score::Event& e = events[i];
            const EventInfo& ei = voice.events[i];
            if (ei.on >= b1)
                break;
            if (e.IsRest() || ei.staff != li.staff)
                continue;
            if (e.IsGrace()) {
                if (ei.on >= b0) {
                    graces.push_back(static_cast<int32_t>(i));
                    music = true;
                }
                continue;
            }
            const int64_t s = std::max(ei.on, b0), t = std::min(ei.end, b1);
            if (t <= s)
                continue;
            if (s > at)
                segments.push_back({at, s, -1, graceFrom, graceFrom});
            const auto graceTo = static_cast<int32_t>(graces.size());
            // Graces lead into the event at their onset; others are dropped.
            int32_t from = graceFrom;
            while (from < graceTo && voice.events[static_cast<std::size_t>(graces[static_cast<std::size_t>(from)])].on != s)
                ++from;
            segments.push_back({s, t, static_cast<int32_t>(i), from, graceTo});
            graceFrom = graceTo;
            at = t;
            music = true;
        }
        if (!music)
            li.lastWritten = -1;
        if (!music && !li.primary)
            continue;
        bar.lanes.emplace_back();
        Lane& lane = bar.lanes.back();
        if (!impl.spare.empty()) {
            lane.pieces = std::move(impl.spare.back());
            impl.spare.pop_back();
        }
        lane.staff = li.staff;
        lane.number = li.number;
        lane.primary = li.primary;
        // The tempo marks stand in the first part's first voice, which has a
        // note or rest start at each of them.
        const bool marksTempo = partIndex == 0 && li.primary && li.staff == 1;
        bool changesWithin = false;
        for (const TempoMark& t : bar.tempi)
            changesWithin = changesWithin || (marksTempo && t.at > b0 && t.at < b1);
        if (!music && !changesWithin) {
            Piece p;
            p.start = b0;
            p.ticks = span.length;
            p.rest = p.measureRest = true;
            p.type = kWhole;
            lane.pieces.push_back(p);
            continue;
        }
        if (at < b1)
            segments.push_back({at, b1, -1, graceFrom, graceFrom});
        if (changesWithin) {
            for (const TempoMark& t : bar.tempi) {
                if (t.at <= b0 || t.at >= b1)
                    continue;
                for (std::size_t k = 0; k < segments.size(); ++k)
                    if (segments[k].s < t.at && t.at < segments[k].e) {
                        Impl::Segment after = segments[k];
                        after.s = t.at;
                        after.graceFrom = after.graceTo; // the graces lead into the first
                        segments[k].e = t.at;
                        segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(k) + 1, after);
                        break;
                    }
            }
        }
        LaneWriter writer(impl.values, beats, origin, middle, compound, bar, lane, voice, simpleBeats, ticks_,
                          impl.lane, li.lastWritten, frameStart);
        writer.Write(segments, graces);
    }
    part.nextBar = index + 1;

    // Accidentals, staff by staff, in the time the notes are struck: once a
    // bar and octave, against the key, with a cautionary one where the bar
    // before altered the note.
    if (bar.newKey)
        part.fifths = bar.newKey->fifths;
    const std::array<int32_t, 7> keyAlters = KeyAlters(part.fifths);
    using Struck = Impl::StruckPiece;
    std::vector<Struck>& struck = impl.struck;
    for (std::size_t staff = 0; staff < part.accidentals.size(); ++staff) {
        StaffAccidentals& shown = part.accidentals[staff];
        shown.before = shown.now;
        shown.now.fill(StaffAccidentals::kUnset);
        struck.clear();
        int32_t lanes = 0;
        for (std::size_t l = 0; l < bar.lanes.size(); ++l) {
            if (bar.lanes[l].staff != static_cast<int32_t>(staff) + 1)
                continue;
            ++lanes;
            for (std::size_t k = 0; k < bar.lanes[l].pieces.size(); ++k)
                if (bar.lanes[l].pieces[k].noteCount > 0)
                    struck.push_back({bar.lanes[l].pieces[k].start, l, k});
        }
        if (lanes > 1)
            std::stable_sort(struck.begin(), struck.end(),
                             [](const Struck& a, const Struck& b) { return a.start < b.start; });
        for (const Struck& s : struck) {
            const Piece& p = bar.lanes[s.lane].pieces[s.piece];
            for (int32_t n = p.firstNote; n < p.firstNote + p.noteCount; ++n) {
                WrittenNote& w = bar.notes[static_cast<std::size_t>(n)];
                if (w.tieStop)
                    continue;
                const std::size_t slot = StaffAccidentals::Slot(w.step, w.octave);
                const int32_t inKey = keyAlters[static_cast<std::size_t>(w.step)];
                const int8_t now = shown.now[slot], before = shown.before[slot];
                if (now != StaffAccidentals::kUnset ? now != w.alter : w.alter != inKey) {
                    w.accidental = w.alter;
                } else if (now == StaffAccidentals::kUnset && before != StaffAccidentals::kUnset && before != inKey) {
                    w.accidental = w.alter;
                    w.cautionary = true;
                }
                shown.now[slot] = static_cast<int8_t>(w.alter);
            }
        }
    }
}

} // namespace formats::layout
