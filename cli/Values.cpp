#include "cli/Values.h"

#include "formats/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace cli {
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
        throw BadOption(what + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ", not \"" + text + "\".");
    return static_cast<int32_t>(value);
}

uint64_t Seed(const std::string& what, const std::string& text)
{
    uint64_t value = 0;
    if (!Parse(text, value))
        throw BadOption(what + " must be a whole number from 0 to 18446744073709551615, not \"" + text + "\".");
    return value;
}

float Probability(const std::string& what, const std::string& text)
{
    double value = 0;
    if (!Parse(text, value) || !(value >= 0 && value <= 1))
        throw BadOption(what + " must be a chance from 0 to 1, not \"" + text + "\".");
    return static_cast<float>(value);
}

std::string DecimalText(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string t = text;
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0')
            t.pop_back();
        if (t.back() == '.')
            t.pop_back();
    }
    return t;
}

std::string LengthText(int64_t milliseconds)
{
    constexpr int64_t kDay = 24 * 3600 * 1000;
    const int64_t ms = std::max<int64_t>(milliseconds, 0);
    char text[80];
    if (ms <= kDay) {
        std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000));
    } else {
        std::snprintf(text, sizeof text, "%lld d %lld h %lld min %lld.%03lld s", static_cast<long long>(ms / kDay),
                      static_cast<long long>(ms / 3'600'000 % 24), static_cast<long long>(ms / 60'000 % 60),
                      static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    }
    return text;
}

bool HasExtension(const std::string& name, const std::string& extension)
{
    return formats::HasExtension(name, extension);
}

} // namespace cli
