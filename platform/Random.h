#pragma once
// The process-wide random source that the phrase operations draw on.
// Two kinds of draw: an integer uniform over 0..n-1, and a real uniform over
// [0, 1). Tests replace the source with a scripted one that also records
// every draw requested, so the order and number of draws can be checked.

#include "platform/Service.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Uniform over 0..n-1. For n of 0 or less (a caller outside its limits)
    // the answer is 0.
    virtual int32_t Integer(int32_t n) = 0;
    // Uniform over 0 <= x < 1, with a full 64-bit significand.
    virtual long double Real() = 0;
    virtual void SeedFromClock() = 0;
    // From here on, the same seed gives the same draws.
    virtual void Seed(uint64_t seed) = 0;
};

// std::mt19937_64, seeded from the clock until Seed is called. Both draws
// are computed from the engine's 64-bit outputs by exact integer and
// extended-precision arithmetic, with no standard distribution (whose
// results differ between libraries), so a seed gives the same draws on
// every machine and build.
class DefaultRandom final : public RandomSource {
public:
    DefaultRandom();
    int32_t Integer(int32_t n) override;
    long double Real() override;
    void SeedFromClock() override;
    void Seed(uint64_t seed) override { engine_.seed(seed); }

private:
    std::mt19937_64 engine_;
};

// Answers from a script and records what was asked. When the script runs
// out, integer draws answer 0 and real draws 0.
class ScriptedRandom final : public RandomSource {
public:
    struct Draw {
        enum Kind { kInteger, kReal } kind;
        int32_t n; // the range of an integer draw; 0 for a real draw
        friend bool operator==(const Draw&, const Draw&) = default;
    };

    ScriptedRandom& Integers(std::initializer_list<int32_t> values);
    ScriptedRandom& Integers(const std::vector<int32_t>& values);
    ScriptedRandom& Reals(std::initializer_list<long double> values);

    int32_t Integer(int32_t n) override;
    long double Real() override;
    void SeedFromClock() override { ++seedings; }
    void Seed(uint64_t seed) override { seeds.push_back(seed); }

    std::vector<Draw> draws;
    int seedings = 0;             // from the clock
    std::vector<uint64_t> seeds;  // given by the caller

private:
    std::deque<int32_t> integers_;
    std::deque<long double> reals_;
};

// The one random source of the process. Fallback: a DefaultRandom seeded
// from the clock.
using RandomService = Service<RandomSource, DefaultRandom>;
extern template class Service<RandomSource, DefaultRandom>;

} // namespace platform
