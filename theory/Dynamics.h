#pragma once
// Dynamic marks and the velocities they stand for: the component's own
// levels (NoteOnByName), with "mf" where its default velocity lies. Scores
// read and written take the same levels, so a mark survives a round trip.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace theory {

struct DynamicMark {
    std::string_view name;
    int32_t velocity;
};

// From the softest to the loudest.
inline constexpr std::array<DynamicMark, 10> kDynamicMarks = {{{"pppp", 25},
                                                             {"ppp", 37},
                                                             {"pp", 49},
                                                             {"p", 60},
                                                             {"mp", 70},
                                                             {"mf", 80},
                                                             {"f", 90},
                                                             {"ff", 103},
                                                             {"fff", 115},
                                                             {"ffff", 127}}};

// The velocity of a mark, compared exactly ("FF" is none); nothing for any
// other mark.
constexpr std::optional<int32_t> VelocityOfMark(std::string_view name)
{
    for (const DynamicMark& m : kDynamicMarks)
        if (m.name == name)
            return m.velocity;
    return std::nullopt;
}

} // namespace theory
