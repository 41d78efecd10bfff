#include "cli/Values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace rsd {
namespace {

// The whole text, or nothing.
template <typename T>
bool Parse(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

} // namespace

int32_t Integer(const std::string& what, const std::string& text, int64_t lo, int64_t hi)
{
    int64_t value = 0;
    if (!Parse(text, value) || value < lo || value > hi)
        throw BadValue(what + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", not \"" + text + "\".");
    return static_cast<int32_t>(value);
}

uint64_t Seed(const std::string& what, const std::string& text)
{
    uint64_t value = 0;
    if (!Parse(text, value))
        throw BadValue(what + " must be a whole number from 0 to 18446744073709551615, not \"" + text + "\".");
    return value;
}

float Probability(const std::string& what, const std::string& text)
{
    double value = 0;
    if (!Parse(text, value) || !(value >= 0 && value <= 1))
        throw BadValue(what + " must be a chance from 0 to 1, not \"" + text + "\".");
    return static_cast<float>(value);
}

bool HasExtension(const std::string& name, const std::string& extension)
{
    if (name.size() <= extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(), name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

} // namespace rsd
