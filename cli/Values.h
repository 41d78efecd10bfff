#pragma once
// The values a command line gives, read with messages that name the option,
// the value and what it must be.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rsd {

// A value that cannot be used: not a number, out of range, a file name of
// no known kind. The program says so and exits with status 1.
class BadValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A whole number from lo to hi; `what` names it in the message ("--octave",
// "--invert HIGH").
int32_t Integer(const std::string& what, const std::string& text, int64_t lo, int64_t hi);
// Any 64-bit seed, 0 to 18446744073709551615.
uint64_t Seed(const std::string& what, const std::string& text);
// A chance from 0 to 1, as the component takes it.
float Probability(const std::string& what, const std::string& text);

// Whether `name` ends in `extension` (".tnd"), in any case.
bool HasExtension(const std::string& name, const std::string& extension);

} // namespace rsd
