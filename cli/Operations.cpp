#include "cli/Operations.h"

#include "cli/Values.h"

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

namespace rsd {
namespace {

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
    int32_t Integer(std::size_t i, int64_t lo, int64_t hi) const { return rsd::Integer(What(i), texts_.at(i), lo, hi); }
    float Chance(std::size_t i) const { return rsd::Probability(What(i), texts_.at(i)); }
    // Two bounds, the first not above the second.
    std::pair<int32_t, int32_t> Bounds(int64_t lo, int64_t hi) const
    {
        const int32_t low = Integer(0, lo, hi), high = Integer(1, lo, hi);
        if (low > high)
            throw BadValue(What(0) + " must not be above " + names_.at(1) + " (" + texts_.at(0) + " > " +
                           texts_.at(1) + ").");
        return {low, high};
    }

private:
    std::string What(std::size_t i) const { return option_ + " " + names_.at(i); }

    std::string option_;
    std::vector<std::string> names_;
    std::vector<std::string> texts_;
};

// The operations of `rsd transform`, applied in the order given.
struct Operation {
    const char* option;
    const char* values; // their names, as the help shows them
    const char* help;
    Step (*make)(const Given&);
};

constexpr int64_t kMaxInt = INT32_MAX;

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
     "Mirror every interval about the first pitch; a line that leaves LOW..HIGH moves an octave back toward it",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, 127)](TMidiArray& m) { m.Invert(b.first, b.second); };
     }},
    {"--transpose", "N", "Move every pitch N semitones (-127..127), held to 1..127",
     [](const Given& g) -> Step { return [n = g.Integer(0, -127, 127)](TMidiArray& m) { m.Transpose(n); }; }},
    {"--tempo", "PERCENT", "Change the tempo to PERCENT: durations times 100/PERCENT, at least 5 ms",
     [](const Given& g) -> Step { return [p = g.Integer(0, 1, kMaxInt)](TMidiArray& m) { m.ScaleTempo(p); }; }},
    {"--shuffle", "PROBABILITY", "Exchange whole notes at random, each with a random partner at that chance",
     [](const Given& g) -> Step {
         return [p = g.Chance(0)](TMidiArray& m) { m.Shuffle(true, true, p, true, false); };
     }},
    {"--shuffle-apart", "PROBABILITY", "Shuffle pitches, durations and velocities each on its own",
     [](const Given& g) -> Step {
         return [p = g.Chance(0)](TMidiArray& m) { m.Shuffle(true, true, p, true, true); };
     }},
    {"--vary-pitches", "UP DOWN PROBABILITY", "At that chance per note, move its pitch up to UP or DOWN semitones",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2)](TMidiArray& m) {
             m.VaryPitches(u, d, p);
         };
     }},
    {"--vary-durations", "UP DOWN PROBABILITY", "At that chance per note, lengthen it up to UP or shorten it up to "
                                                "DOWN ms",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2)](TMidiArray& m) {
             m.VaryDurations(u, d, p);
         };
     }},
    {"--vary-velocities", "UP DOWN PROBABILITY", "At that chance per note, raise its velocity up to UP or lower it "
                                                 "up to DOWN",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2)](TMidiArray& m) {
             m.VaryVelocities(u, d, p);
         };
     }},
    {"--random-pitches", "LOW HIGH", "New pitches, each drawn from LOW to HIGH (0..127; 0 is a rest)",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, 127)](TMidiArray& m) { m.RandomPitches(b.first, b.second); };
     }},
    {"--random-durations", "LOW HIGH STEP", "New durations, each drawn from LOW to HIGH ms and rounded down to a "
                                            "multiple of STEP",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, kMaxInt), s = g.Integer(2, 1, kMaxInt)](TMidiArray& m) {
             m.RandomDurations(b.first, b.second, s);
         };
     }},
    {"--random-velocities", "LOW HIGH", "New velocities, each drawn from LOW to HIGH (0..127)",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, 127)](TMidiArray& m) { m.RandomVelocities(b.first, b.second); };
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

} // namespace rsd
