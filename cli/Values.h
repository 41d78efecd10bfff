#pragma once
// The values a command line gives, read with messages that name the option,
// the value and what it must be.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace cli {

// A value that cannot be used: a MIDI output that is not there, a playback
// too long to render. The program says so and exits with status 1.
class BadValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value the command line gave that is not of its kind or out of its range
// (empty included): the command line cannot be used as it stands, so the
// program exits with status 2, its message naming the option and the range.
class BadOption : public BadValue {
public:
    using BadValue::BadValue;
};

// A whole number from lo to hi; `what` names it in the message ("--octave",
// "--invert HIGH"). Raises BadOption.
int32_t Integer(const std::string& what, const std::string& text, int64_t lo, int64_t hi);
// Any 64-bit seed, 0 to 18446744073709551615. Raises BadOption.
uint64_t Seed(const std::string& what, const std::string& text);
// A chance from 0 to 1, as the component takes it. Raises BadOption.
float Probability(const std::string& what, const std::string& text);

// A length for people: "20.400 s"; above 24 hours in days and hours,
// "2 d 3 h 4 min 5.600 s". Below 0 counts as 0.
std::string LengthText(int64_t milliseconds);

// `value` to `places` decimals without the zeros that end it: "120",
// "89.5", "344.828".
std::string DecimalText(double value, int places);

// Each of `items` as `text` gives it, `gap` between them.
template <typename Items, typename Text>
std::string Joined(const Items& items, Text text, const char* gap = " ")
{
    std::string joined;
    for (const auto& item : items)
        joined += (joined.empty() ? "" : gap) + text(item);
    return joined;
}

// Whether `name` ends in `extension` (".tnd"), in any case.
bool HasExtension(const std::string& name, const std::string& extension);

} // namespace cli
