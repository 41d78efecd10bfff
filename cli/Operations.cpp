#include "cli/Operations.h"

#include "cli/Values.h"
#include "theory/Pitch.h"
#include "theory/PitchNames.h"

#include <algorithm>
#include <cstdio>

#include <cstdint>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace cli {
namespace {

constexpr int64_t kMaxInt = INT32_MAX;
// Pitches that sound: MIDI notes 0 to 127, one less than the pitch. Pitch 0
// and below are rests.
constexpr int32_t kLowestPitch = 1, kHighestPitch = 128;
// What a note plays with: a shorter duration plays for 5 ms anyway, and a
// velocity of 0 would be a note-off.
constexpr int32_t kShortest = 5, kSoftest = 1, kLoudest = 127;

// The values one occurrence of an option gave, read by position with the
// option and the value's name in any message ("--invert HIGH").
class Given {
public:
    Given(std::string option, const char* names, std::vector<std::string> texts)
        : option_(std::move(option)), texts_(std::move(texts))
    {
        std::istringstream words(names);
        for (std::string word; words >> word;)
            names_.push_back(word);
    }
    const std::string& Option() const { return option_; }
    int32_t Integer(std::size_t i, int64_t lo, int64_t hi) const { return cli::Integer(What(i), texts_.at(i), lo, hi); }
    float Chance(std::size_t i) const { return cli::Probability(What(i), texts_.at(i)); }
    // A pitch from lo to hi, as a number (MIDI note + 1) or by the name of
    // the note it sounds ("C4" is pitch 61).
    int32_t Pitch(std::size_t i, int32_t lo, int32_t hi) const
    {
        const std::string& text = texts_.at(i);
        if (const auto note = theory::ParseNoteName(text);
            note && theory::PitchOfNote(*note) >= lo && theory::PitchOfNote(*note) <= hi)
            return theory::PitchOfNote(*note);
        const auto name = [](int32_t pitch) {
            return pitch < 1 ? "a rest" : theory::NoteName(theory::NoteOfPitch(pitch));
        };
        try {
            return cli::Integer(What(i), text, lo, hi);
        } catch (const BadOption&) {
            throw BadOption(What(i) + " must be a pitch from " + std::to_string(lo) + " to " + std::to_string(hi) +
                            " (a MIDI note + 1) or a note name from " + name(std::max(lo, 1)) + " to " + name(hi) +
                            ", not \"" + text + "\".");
        }
    }
    // Two bounds, the first not above the second, each read by `read`.
    template <typename Read>
    std::pair<int32_t, int32_t> Bounds(Read read) const
    {
        const int32_t low = read(0), high = read(1);
        if (low > high)
            throw BadOption(What(0) + " must not be above " + names_.at(1) + " (" + texts_.at(0) + " > " +
                            texts_.at(1) + ").");
        return {low, high};
    }
    std::pair<int32_t, int32_t> Bounds(int64_t lo, int64_t hi) const
    {
        return Bounds([&](std::size_t i) { return Integer(i, lo, hi); });
    }
    std::pair<int32_t, int32_t> PitchBounds(int32_t lo, int32_t hi) const
    {
        return Bounds([&](std::size_t i) { return Pitch(i, lo, hi); });
    }

private:
    std::string What(std::size_t i) const { return option_ + " " + names_.at(i); }

    std::string option_;
    std::vector<std::string> names_;
    std::vector<std::string> texts_;
};

// What an operation's results were held to, and how many at each end.
struct Range {
    const char* one;  // "note", "duration"
    const char* noun; // "notes", "durations"
    int32_t low, high;
    std::string (*show)(int32_t);
};

std::string PitchText(int32_t pitch) { return theory::NoteName(theory::NoteOfPitch(pitch)); }
std::string Milliseconds(int32_t ms) { return std::to_string(ms) + " ms"; }
std::string Plain(int32_t v) { return std::to_string(v); }

const Range kNotes{"note", "notes", kLowestPitch, kHighestPitch, PitchText};
const Range kDurations{"duration", "durations", kShortest, INT32_MAX, Milliseconds};
const Range kVelocities{"velocity", "velocities", kSoftest, kLoudest, Plain};

// Holds `value` to the range, counting what it held; a value is never
// clamped without a word.
struct Holder {
    const Range& range;
    int64_t low = 0, high = 0;
    int32_t operator()(int64_t value)
    {
        if (value < range.low) {
            ++low;
            return range.low;
        }
        if (value > range.high) {
            ++high;
            return range.high;
        }
        return static_cast<int32_t>(value);
    }
    // One line on standard error when anything was held:
    // "--vary-pitches held 2 notes at C-1 and 1 at G9: notes range from C-1 to G9."
    void Say(const std::string& option) const
    {
        if (low == 0 && high == 0)
            return;
        std::string held;
        for (const auto& [count, end] : {std::pair{low, range.low}, {high, range.high}}) {
            if (count == 0)
                continue;
            held += held.empty() ? std::to_string(count) + " " + (count == 1 ? range.one : range.noun)
                                : " and " + std::to_string(count);
            held += " at " + range.show(end);
        }
        std::fprintf(stderr, "rsd transform: %s held %s: %s range from %s to %s.\n", option.c_str(), held.c_str(),
                     range.noun, range.show(range.low).c_str(), range.show(range.high).c_str());
    }
};

// A value the component computed from `before`, read as the change it made:
// the variations wrap at the 32-bit ends, and a change of up to INT32_MAX
// either way is still told apart from the wrap.
int64_t Changed(int32_t before, int32_t after)
{
    return int64_t{before} + static_cast<int32_t>(static_cast<uint32_t>(after) - static_cast<uint32_t>(before));
}

// Runs `change` on the notes alone: the rests are taken out first, so that
// they keep their slotCount and lengths and the notes around a rest are
// neighbours (an inversion mirrors the interval across it). Each new pitch
// is held to the MIDI notes; `relative` reads it as a change of the old one.
void OnNotes(TMidiArray& m, const std::string& option, bool relative, const std::function<void(TMidiArray&)>& change)
{
    const int32_t slotCount = m.Slots();
    const std::vector<int32_t> pitches(m.Pitches.Data(), m.Pitches.Data() + slotCount);
    std::vector<int32_t> notes; // their slotCount
    for (int32_t i = 0; i < slotCount; ++i)
        if (pitches[static_cast<std::size_t>(i)] > 0)
            notes.push_back(i);
    if (notes.empty())
        return;
    const auto count = static_cast<int32_t>(notes.size());
    for (int32_t k = 0; k < count; ++k)
        m.Pitches[k] = pitches[static_cast<std::size_t>(notes[static_cast<std::size_t>(k)])];
    const int32_t highIndex = m.HighIndex;
    m.HighIndex = count - 1;
    std::vector<int32_t> results;
    try {
        change(m);
        results.assign(m.Pitches.Data(), m.Pitches.Data() + count);
    } catch (...) {
        m.HighIndex = highIndex;
        std::copy(pitches.begin(), pitches.end(), m.Pitches.Data());
        throw;
    }
    m.HighIndex = highIndex;
    std::copy(pitches.begin(), pitches.end(), m.Pitches.Data());
    Holder hold{kNotes};
    for (int32_t k = 0; k < count; ++k) {
        const int32_t slot = notes[static_cast<std::size_t>(k)];
        const int32_t after = results[static_cast<std::size_t>(k)];
        m.Pitches[slot] = hold(relative ? Changed(pitches[static_cast<std::size_t>(slot)], after) : after);
    }
    hold.Say(option);
}

// Runs `change` on every slot's value of one array, each result held to
// `range`; `relative` reads it as a change of the old value.
void Held(TMidiArray& m, TIntArray TMidiArray::*array, const Range& range, const std::string& option, bool relative,
          const std::function<void(TMidiArray&)>& change)
{
    const int32_t slotCount = m.Slots();
    TIntArray& values = m.*array;
    const std::vector<int32_t> before(values.Data(), values.Data() + slotCount);
    change(m);
    Holder hold{range};
    for (int32_t i = 0; i < slotCount; ++i)
        values[i] = hold(relative ? Changed(before[static_cast<std::size_t>(i)], values[i]) : values[i]);
    hold.Say(option);
}

// The operations of `rsd transform`, applied in the order given.
struct Operation {
    const char* option;
    const char* values; // their names, as the help shows them
    const char* help;
    Step (*make)(const Given&);
};

const Operation kOperations[] = {
    {"--reverse", "", "Reverse the notes: the last first (Reverse of all three arrays)",
     [](const Given&) -> Step { return [](TMidiArray& m) { m.Reverse(true, true, true); }; }},
    {"--reverse-pitches", "", "Reverse the pitches only; durations and velocities stay in place",
     [](const Given&) -> Step { return [](TMidiArray& m) { m.Reverse(true, false, false); }; }},
    {"--rotate-left", "N", "Move every note N places left, the first ones round to the end",
     [](const Given& g) -> Step { return [n = g.Integer(0, 0, kMaxInt)](TMidiArray& m) { m.RotateLeft(n); }; }},
    {"--rotate-right", "N", "Move every note N places right, the last ones round to the start",
     [](const Given& g) -> Step { return [n = g.Integer(0, 0, kMaxInt)](TMidiArray& m) { m.RotateRight(n); }; }},
    {"--invert", "LOW HIGH",
     "Mirror every interval between notes about the first note; a line that leaves LOW..HIGH (pitches 0..128, or "
     "note names) moves an octave back toward it",
     [](const Given& g) -> Step {
         return [b = g.PitchBounds(0, kHighestPitch), o = g.Option()](TMidiArray& m) {
             OnNotes(m, o, false, [&](TMidiArray& notes) { notes.Invert(b.first, b.second); });
         };
     }},
    {"--transpose", "N", "Move every note N semitones (-127..127)",
     [](const Given& g) -> Step {
         return [n = g.Integer(0, -127, 127), o = g.Option()](TMidiArray& m) {
             OnNotes(m, o, true, [n](TMidiArray& notes) {
                 // Added here, not by Transpose, which would hold the notes
                 // without a word.
                 for (int32_t i = 0; i < notes.Slots(); ++i)
                     notes.Pitches[i] = static_cast<int32_t>(
                         static_cast<uint32_t>(notes.Pitches[i]) + static_cast<uint32_t>(n));
             });
         };
     }},
    {"--tempo", "PERCENT", "Change the tempo to PERCENT: durations times 100/PERCENT, at least 5 ms",
     [](const Given& g) -> Step {
         return [p = g.Integer(0, 1, kMaxInt), o = g.Option()](TMidiArray& m) {
             // The component holds what leaves the durations without a word;
             // the exact quotient, truncated as it truncates, says what it held.
             Holder hold{kDurations};
             for (int32_t i = 0; i < m.Slots(); ++i)
                 hold(int64_t{m.Durations[i]} * 100 / p);
             m.ScaleTempo(p);
             hold.Say(o);
         };
     }},
    {"--shuffle", "PROBABILITY", "Exchange whole notes at random, each with a random partner at that chance",
     [](const Given& g) -> Step {
         return [p = g.Chance(0)](TMidiArray& m) { m.Shuffle(true, true, p, true, false); };
     }},
    {"--shuffle-apart", "PROBABILITY", "Shuffle pitches, durations and velocities each on its own",
     [](const Given& g) -> Step {
         return [p = g.Chance(0)](TMidiArray& m) { m.Shuffle(true, true, p, true, true); };
     }},
    {"--vary-pitches", "UP DOWN PROBABILITY",
     "At that chance per note, move it up to UP or DOWN semitones (0..127 each)",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, 127), d = g.Integer(1, 0, 127), p = g.Chance(2), o = g.Option()](TMidiArray& m) {
             OnNotes(m, o, true, [&](TMidiArray& notes) { notes.VaryPitches(u, d, p); });
         };
     }},
    {"--vary-durations", "UP DOWN PROBABILITY", "At that chance per slot, lengthen it up to UP or shorten it up to "
                                                "DOWN ms",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2),
                 o = g.Option()](TMidiArray& m) {
             Held(m, &TMidiArray::Durations, kDurations, o, true, [&](TMidiArray& a) { a.VaryDurations(u, d, p); });
         };
     }},
    {"--vary-velocities", "UP DOWN PROBABILITY", "At that chance per slot, raise its velocity up to UP or lower it "
                                                 "up to DOWN (0..126 each)",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kLoudest - kSoftest), d = g.Integer(1, 0, kLoudest - kSoftest), p = g.Chance(2),
                 o = g.Option()](TMidiArray& m) {
             Held(m, &TMidiArray::Velocities, kVelocities, o, true, [&](TMidiArray& a) { a.VaryVelocities(u, d, p); });
         };
     }},
    {"--random-pitches", "LOW HIGH", "New notes, each drawn from LOW to HIGH (pitches 1..128, or note names)",
     [](const Given& g) -> Step {
         return [b = g.PitchBounds(kLowestPitch, kHighestPitch), o = g.Option()](TMidiArray& m) {
             OnNotes(m, o, false, [&](TMidiArray& notes) { notes.RandomPitches(b.first, b.second); });
         };
     }},
    {"--random-durations", "LOW HIGH STEP", "New durations, each drawn from LOW to HIGH ms and rounded down to a "
                                            "multiple of STEP",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, kMaxInt), s = g.Integer(2, 1, kMaxInt), o = g.Option()](TMidiArray& m) {
             Held(m, &TMidiArray::Durations, kDurations, o, false,
                  [&](TMidiArray& a) { a.RandomDurations(b.first, b.second, s); });
         };
     }},
    {"--random-velocities", "LOW HIGH", "New velocities, each drawn from LOW to HIGH (1..127)",
     [](const Given& g) -> Step {
         return [b = g.Bounds(kSoftest, kLoudest)](TMidiArray& m) { m.RandomVelocities(b.first, b.second); };
     }},
};

} // namespace

// Each operation as an option of `transform`: when parsed, in the order
// given, its values are read and its step queued.
void AddOperations(CLI::App& transform, std::vector<Step>& steps)
{
    for (const Operation& op : kOperations) {
        const Operation* o = &op;
        std::istringstream names(o->values);
        const auto values = std::distance(std::istream_iterator<std::string>(names), std::istream_iterator<std::string>());
        const auto queue = [&steps, o](const std::vector<std::string>& texts) {
            steps.push_back(o->make(Given(o->option, o->values, texts)));
        };
        if (values == 0) {
            transform.add_flag_function(o->option, [queue](int64_t) { queue({}); }, o->help)
                ->trigger_on_parse()
                ->disable_flag_override();
        } else {
            transform.add_option_function<std::vector<std::string>>(o->option, queue, o->help)
                ->type_size(static_cast<int>(values))
                ->expected(1)
                ->trigger_on_parse()
                ->type_name(o->values);
        }
    }
}

} // namespace cli
