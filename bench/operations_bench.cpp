// The serial operations against the standard algorithm that does the same
// work on the same data: std::reverse, std::rotate, std::shuffle, std::transform
// or a plain loop of the same arithmetic. Each reports its time per note; compare an
// operation with its std_ counterpart at the same length.
//
//   operations_bench --benchmark_filter=... --benchmark_min_time=0.2

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

struct Arrays {
    std::vector<int32_t> pitches, durations, velocities;
};

Arrays Pattern(int32_t n)
{
    Arrays a;
    for (int32_t i = 0; i < n; ++i) {
        a.pitches.push_back(40 + i % 51);
        a.durations.push_back(150 + 10 * (i % 51));
        a.velocities.push_back(75 + i % 51);
    }
    return a;
}

// A component holding the same phrase as Pattern(n).
struct Component {
    TMidiArray m{nullptr};
    explicit Component(int32_t n)
    {
        const Arrays a = Pattern(n);
        m.SetHigh(n - 1);
        std::copy(a.pitches.begin(), a.pitches.end(), m.Pitches.Data());
        std::copy(a.durations.begin(), a.durations.end(), m.Durations.Data());
        std::copy(a.velocities.begin(), a.velocities.end(), m.Velocities.Data());
    }
};

void PerNote(benchmark::State& state, int64_t notes)
{
    // Shown as time per note (e.g. 219.2p = 0.2192 ns).
    state.counters["per_note"] = benchmark::Counter(static_cast<double>(notes),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

int32_t Notes(const benchmark::State& state) { return static_cast<int32_t>(state.range(0)); }

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1'000)->Arg(100'000)->Arg(1'000'000); }

// ---- Reverse

void Reverse(benchmark::State& state)
{
    Component c(Notes(state));
    for (auto _ : state) {
        c.m.Reverse(true, true, true);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_Reverse(benchmark::State& state)
{
    Arrays a = Pattern(Notes(state));
    for (auto _ : state) {
        for (auto* v : {&a.pitches, &a.durations, &a.velocities})
            std::reverse(v->begin(), v->end());
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- Rotations: a count that is not a small fraction of the length, and
// the largest count, which must cost no more.

void RotateLeft(benchmark::State& state)
{
    Component c(Notes(state));
    const int32_t count = Notes(state) / 3 + 7;
    for (auto _ : state) {
        c.m.RotateLeft(count);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void RotateLeftMaxCount(benchmark::State& state)
{
    Component c(Notes(state));
    for (auto _ : state) {
        c.m.RotateLeft(std::numeric_limits<int32_t>::max());
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void RotateRight(benchmark::State& state)
{
    Component c(Notes(state));
    const int32_t count = Notes(state) / 3 + 7;
    for (auto _ : state) {
        c.m.RotateRight(count);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_Rotate(benchmark::State& state)
{
    Arrays a = Pattern(Notes(state));
    const auto shift = static_cast<std::ptrdiff_t>(Notes(state) / 3 + 7);
    for (auto _ : state) {
        for (auto* v : {&a.pitches, &a.durations, &a.velocities})
            std::rotate(v->begin(), v->begin() + shift, v->end());
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- Shuffle: the demo's "Randomise" (each array on its own) and whole
// notes (one partner per slot), against std::shuffle on the same engine.

void Shuffle(benchmark::State& state, bool independent)
{
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope scope(random);
    Component c(Notes(state));
    for (auto _ : state) {
        c.m.Shuffle(true, true, 1.0f, true, independent);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// std::shuffle takes about one draw per two slots; the operation is defined
// to take an integer and a real draw per slot and array, so the counterpart
// of the same arithmetic is the loop below, std::shuffle a reference.
void std_Shuffle(benchmark::State& state)
{
    std::mt19937_64 engine(1);
    Arrays a = Pattern(Notes(state));
    for (auto _ : state) {
        for (auto* v : {&a.pitches, &a.durations, &a.velocities})
            std::shuffle(v->begin(), v->end(), engine);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_ShuffleSameDraws(benchmark::State& state, bool independent)
{
    std::mt19937_64 engine(1);
    std::uniform_int_distribution<int32_t> partner(0, Notes(state) - 1);
    std::uniform_real_distribution<long double> real;
    Arrays a = Pattern(Notes(state));
    const float probability = 1.0f;
    for (auto _ : state) {
        const std::size_t n = a.pitches.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = static_cast<std::size_t>(partner(engine));
            float r = static_cast<float>(real(engine));
            for (auto* v : {&a.pitches, &a.durations, &a.velocities}) {
                if (probability > r)
                    std::swap((*v)[i], (*v)[j]);
                if (independent && v != &a.velocities) {
                    j = static_cast<std::size_t>(partner(engine));
                    r = static_cast<float>(real(engine));
                }
            }
        }
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- Invert: the data is restored outside the timing, since repeated
// inversions drift. Both sides pay the same pause.

void Invert(benchmark::State& state)
{
    Component c(Notes(state));
    const Arrays start = Pattern(Notes(state));
    const std::size_t bytes = start.pitches.size() * sizeof(int32_t);
    for (auto _ : state) {
        c.m.Invert(0, 127);
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::memcpy(c.m.Pitches.Data(), start.pitches.data(), bytes);
        state.ResumeTiming();
    }
    PerNote(state, Notes(state));
}

// The same arithmetic as a plain loop over a vector: mirror about the first
// pitch with the bound marks, then the octave move.
void std_Invert(benchmark::State& state)
{
    Arrays a = Pattern(Notes(state));
    const Arrays start = a;
    const int64_t low = 0, high = 127;
    for (auto _ : state) {
        auto& p = a.pitches;
        const uint32_t twice = 2u * static_cast<uint32_t>(p[0]);
        bool rose = false, fell = false;
        for (std::size_t k = 1; k < p.size(); ++k) {
            p[k] = static_cast<int32_t>(twice - static_cast<uint32_t>(p[k]));
            fell |= p[k] < low;
            rose |= p[k] > high;
        }
        for (auto& v : p) {
            if (rose && v > low + 12)
                v -= 12;
            if (fell && v < high - 12)
                v += 12;
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        a.pitches = start.pitches;
        state.ResumeTiming();
    }
    PerNote(state, Notes(state));
}

// ---- Transpose: up and down in turn, so the pitches stay in range.

void Transpose(benchmark::State& state)
{
    Component c(Notes(state));
    int32_t semitones = 1;
    for (auto _ : state) {
        c.m.Transpose(semitones);
        semitones = -semitones;
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_Transpose(benchmark::State& state)
{
    Arrays a = Pattern(Notes(state));
    int32_t semitones = 1;
    for (auto _ : state) {
        std::transform(a.pitches.begin(), a.pitches.end(), a.pitches.begin(), [semitones](int32_t p) {
            return static_cast<int32_t>(std::clamp<int64_t>(int64_t{p} + semitones, 1, 127));
        });
        semitones = -semitones;
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- ScaleTempo: halving and doubling in turn.

void ScaleTempo(benchmark::State& state)
{
    Component c(Notes(state));
    int32_t percent = 200;
    for (auto _ : state) {
        c.m.ScaleTempo(percent);
        percent = percent == 200 ? 50 : 200;
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_ScaleTempo(benchmark::State& state)
{
    Arrays a = Pattern(Notes(state));
    int32_t percent = 200;
    for (auto _ : state) {
        const long double factor = (1.0L / percent) * 100.0L;
        std::transform(a.durations.begin(), a.durations.end(), a.durations.begin(), [factor](int32_t d) {
            const long double x = factor * d;
            if (x >= std::numeric_limits<int32_t>::max())
                return std::numeric_limits<int32_t>::max();
            return x < 5 ? 5 : static_cast<int32_t>(x);
        });
        percent = percent == 200 ? 50 : 200;
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- Vary: half the slots varied by -2..+2.

void VaryPitches(benchmark::State& state)
{
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope scope(random);
    Component c(Notes(state));
    for (auto _ : state) {
        c.m.VaryPitches(2, 2, 0.5f);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_Vary(benchmark::State& state)
{
    std::mt19937_64 engine(1);
    std::uniform_real_distribution<long double> real;
    std::uniform_int_distribution<int32_t> change(0, 2);
    Arrays a = Pattern(Notes(state));
    const long double probability = 0.5f;
    for (auto _ : state) {
        for (auto& p : a.pitches) {
            if (real(engine) < probability) {
                const int32_t up = change(engine);
                p = static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(up) -
                                         static_cast<uint32_t>(change(engine)));
            }
        }
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- Random refills.

void RandomPitches(benchmark::State& state)
{
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope scope(random);
    Component c(Notes(state));
    for (auto _ : state) {
        c.m.RandomPitches(40, 90);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void RandomDurations(benchmark::State& state)
{
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope scope(random);
    Component c(Notes(state));
    for (auto _ : state) {
        c.m.RandomDurations(100, 1200, 100);
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

void std_RandomFill(benchmark::State& state)
{
    std::mt19937_64 engine(1);
    std::uniform_int_distribution<int32_t> draw(40, 90);
    Arrays a = Pattern(Notes(state));
    for (auto _ : state) {
        std::generate(a.pitches.begin(), a.pitches.end(), [&] { return draw(engine); });
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// The step is a run-time value, as it is for the operation.
void std_RandomRounded(benchmark::State& state)
{
    std::mt19937_64 engine(1);
    std::uniform_int_distribution<int32_t> draw(100, 1200);
    Arrays a = Pattern(Notes(state));
    int32_t step = 100;
    benchmark::DoNotOptimize(step);
    for (auto _ : state) {
        std::generate(a.durations.begin(), a.durations.end(), [&] {
            const int32_t v = draw(engine);
            return v - v % step;
        });
        benchmark::ClobberMemory();
    }
    PerNote(state, Notes(state));
}

// ---- Rows: twelve notes each, allocation included on both sides.

void MakeRow(benchmark::State& state)
{
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope scope(random);
    Component c(51);
    for (auto _ : state) {
        c.m.MakeRow(5);
        benchmark::ClobberMemory();
    }
    PerNote(state, 12);
}

void MakeSpreadRow(benchmark::State& state)
{
    platform::DefaultRandom random;
    random.Seed(1);
    platform::RandomService::Scope scope(random);
    Component c(51);
    for (auto _ : state) {
        c.m.MakeSpreadRow();
        benchmark::ClobberMemory();
    }
    PerNote(state, 12);
}

void std_Row(benchmark::State& state)
{
    std::mt19937_64 engine(1);
    std::uniform_int_distribution<int32_t> duration(100, 1200), velocity(40, 127);
    for (auto _ : state) {
        Arrays a;
        for (int32_t i = 0; i < 12; ++i) {
            a.pitches.push_back(60 + i);
            a.durations.push_back(400);
            a.velocities.push_back(100);
        }
        std::shuffle(a.pitches.begin(), a.pitches.end(), engine);
        for (auto& d : a.durations) {
            const int32_t v = duration(engine);
            d = v - v % 100;
        }
        for (auto& v : a.velocities)
            v = velocity(engine);
        benchmark::DoNotOptimize(a);
    }
    PerNote(state, 12);
}

} // namespace

BENCHMARK(Reverse)->Apply(Sizes);
BENCHMARK(std_Reverse)->Apply(Sizes);
BENCHMARK(RotateLeft)->Apply(Sizes);
BENCHMARK(RotateRight)->Apply(Sizes);
BENCHMARK(RotateLeftMaxCount)->Apply(Sizes);
BENCHMARK(std_Rotate)->Apply(Sizes);
BENCHMARK_CAPTURE(Shuffle, independent, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Shuffle, whole_notes, false)->Apply(Sizes);
BENCHMARK_CAPTURE(std_ShuffleSameDraws, independent, true)->Apply(Sizes);
BENCHMARK_CAPTURE(std_ShuffleSameDraws, whole_notes, false)->Apply(Sizes);
BENCHMARK(std_Shuffle)->Apply(Sizes);
BENCHMARK(Invert)->Apply(Sizes);
BENCHMARK(std_Invert)->Apply(Sizes);
BENCHMARK(Transpose)->Apply(Sizes);
BENCHMARK(std_Transpose)->Apply(Sizes);
BENCHMARK(ScaleTempo)->Apply(Sizes);
BENCHMARK(std_ScaleTempo)->Apply(Sizes);
BENCHMARK(VaryPitches)->Apply(Sizes);
BENCHMARK(std_Vary)->Apply(Sizes);
BENCHMARK(RandomPitches)->Apply(Sizes);
BENCHMARK(std_RandomFill)->Apply(Sizes);
BENCHMARK(RandomDurations)->Apply(Sizes);
BENCHMARK(std_RandomRounded)->Apply(Sizes);
BENCHMARK(MakeRow);
BENCHMARK(MakeSpreadRow);
BENCHMARK(std_Row);

BENCHMARK_MAIN();
