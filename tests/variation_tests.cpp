// Random variation, refills and twelve-tone rows: the values written and the
// exact draws taken from the random source.

#include "Fixtures.h"

#include "platform/Random.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>

using namespace testing_support;
using Draw = platform::ScriptedRandom::Draw;

namespace {

constexpr Draw I(int32_t n) { return {Draw::kInteger, n}; }
constexpr Draw R{Draw::kReal, 0};

std::vector<Draw> Repeat(const std::vector<Draw>& pattern, int times)
{
    std::vector<Draw> out;
    for (int t = 0; t < times; ++t)
        out.insert(out.end(), pattern.begin(), pattern.end());
    return out;
}

std::vector<Draw> Concat(std::initializer_list<std::vector<Draw>> parts)
{
    std::vector<Draw> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<int32_t> Sorted(std::vector<int32_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Three slots whose arrays each hold the same values, so that any array can
// be checked against the same expectation.
void FillSame(TMidiArray& m, std::vector<int32_t> values)
{
    m.SetHigh(static_cast<int32_t>(values.size()) - 1);
    for (int32_t i = 0; i <= m.HighIndex; ++i)
        m.Pitches[i] = m.Durations[i] = m.Velocities[i] = values[static_cast<std::size_t>(i)];
}

struct VaryOp {
    const char* name;
    void (TMidiArray::*vary)(int32_t, int32_t, float);
    TIntArray TMidiArray::*written;
};

const VaryOp kVaryOps[] = {
    {"VaryPitches", &TMidiArray::VaryPitches, &TMidiArray::Pitches},
    {"VaryDurations", &TMidiArray::VaryDurations, &TMidiArray::Durations},
    {"VaryVelocities", &TMidiArray::VaryVelocities, &TMidiArray::Velocities},
};

TEST(VaryTest, DrawsAndChangesEachSlotAsScripted)
{
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        const char* name;
        std::vector<int32_t> before;
        int32_t up, down;
        float probability;
        std::vector<long double> reals;
        std::vector<int32_t> integers;
        std::vector<int32_t> after;
        std::vector<Draw> draws;
    };
    const Case cases[] = {
        {"a real per slot; two integers only where it varies", {100, 100, 100}, 2, 2, 0.5f, {0.1L, 0.9L, 0.4L},
         {2, 0, 0, 2}, {102, 100, 98}, {R, I(3), I(3), R, R, I(3), I(3)}},
        {"probability 0: no change, one real per slot", {100, 100, 100}, 2, 2, 0.0f, {0, 0, 0}, {},
         {100, 100, 100}, {R, R, R}},
        {"Up = Down = 0: draws over 1, no change", {100, 100, 100}, 0, 0, 1.0f, {}, {}, {100, 100, 100},
         {R, I(1), I(1), R, I(1), I(1), R, I(1), I(1)}},
        {"nothing holds a value within 0..127", {125, 0, 127}, 5, 0, 1.0f, {}, {5, 0, 0, 0, 3, 0},
         {130, 0, 130}, Repeat({R, I(6), I(1)}, 3)},
        {"strictly less: r equal to the probability does not vary", {100, 100, 100}, 1, 1, 0.5f,
         {0.5L, 0.5L, 0.5L}, {}, {100, 100, 100}, {R, R, R}},
        {"full precision: r just below 0.1f varies although it rounds to 0.1f", {100, 100, 100}, 1, 0, 0.1f,
         {0.100000001L, 0.100000001L, 0.100000001L}, {1, 0, 1, 0, 1, 0}, {101, 101, 101},
         Repeat({R, I(2), I(1)}, 3)},
        {"wraps at the 32-bit ends", {kMax, kMin, 0}, kMax, kMax, 1.0f, {}, {1, 0, 0, 1, 5, 5},
         {kMin, kMax, 0}, Repeat({R, I(kMax), I(kMax)}, 3)},
        {"negative Up and Down: draws over 0 or less answer 0", {100, 100, 100}, -1, kMin, 1.0f, {},
         {7, 7, 7, 7, 7, 7}, {100, 100, 100}, Repeat({R, I(0), I(kMin + 1)}, 3)},
    };
    for (const auto& op : kVaryOps) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(op.name) + ": " + c.name);
            platform::ScriptedRandom script;
            for (long double r : c.reals)
                script.Reals({r});
            script.Integers(c.integers);
            platform::RandomService::Scope use(script);
            TMidiArray a(nullptr);
            FillSame(a, c.before);
            script.draws.clear();
            (a.*op.vary)(c.up, c.down, c.probability);
            EXPECT_EQ(Values(a.*op.written), c.after);
            for (auto* other : {&a.Pitches, &a.Durations, &a.Velocities})
                if (other != &(a.*op.written)) {
                    EXPECT_EQ(Values(*other), c.before) << "only the one array is written";
                }
            EXPECT_EQ(script.draws, c.draws);
        }
    }
}

TEST(RandomFillTest, LowPlusADrawOverTheRange)
{
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> call;
        TIntArray TMidiArray::*written;
        std::vector<int32_t> integers, after;
        std::vector<Draw> draws;
    };
    const Case cases[] = {
        {"RandomPitches(60, 72)", [](TMidiArray& m) { m.RandomPitches(60, 72); }, &TMidiArray::Pitches,
         {0, 12, 5}, {60, 72, 65}, {I(13), I(13), I(13)}},
        {"RandomPitches(60, 60): every pitch 60", [](TMidiArray& m) { m.RandomPitches(60, 60); },
         &TMidiArray::Pitches, {}, {60, 60, 60}, {I(1), I(1), I(1)}},
        {"RandomVelocities(40, 127)", [](TMidiArray& m) { m.RandomVelocities(40, 127); }, &TMidiArray::Velocities,
         {87, 0, 1}, {127, 40, 41}, {I(88), I(88), I(88)}},
        {"High below Low: Low everywhere", [](TMidiArray& m) { m.RandomVelocities(100, 10); },
         &TMidiArray::Velocities, {}, {100, 100, 100}, {I(-89), I(-89), I(-89)}},
        {"the widest range is drawn over INT32_MAX, without overflow",
         [](TMidiArray& m) { m.RandomPitches(kMin, kMax); }, &TMidiArray::Pitches, {0, kMax - 1, 1},
         {kMin, -2, kMin + 1}, {I(kMax), I(kMax), I(kMax)}},
        {"reversed extreme bounds", [](TMidiArray& m) { m.RandomPitches(kMax, kMin); }, &TMidiArray::Pitches, {},
         {kMax, kMax, kMax}, {I(kMin), I(kMin), I(kMin)}},
        {"RandomDurations(150, 300, 100) rounds down, so 100 falls below Low",
         [](TMidiArray& m) { m.RandomDurations(150, 300, 100); }, &TMidiArray::Durations, {0, 49, 50},
         {100, 100, 200}, {I(151), I(151), I(151)}},
        {"RandomDurations: 299 gives 200, only 300 gives 300",
         [](TMidiArray& m) { m.RandomDurations(150, 300, 100); }, &TMidiArray::Durations, {149, 150, 100},
         {200, 300, 200}, {I(151), I(151), I(151)}},
        {"RandomDurations: negative values round toward zero, a negative step as its size",
         [](TMidiArray& m) { m.RandomDurations(-250, 250, -100); }, &TMidiArray::Durations, {0, 199, 500},
         {-200, 0, 200}, {I(501), I(501), I(501)}},
        {"RandomDurations: INT32_MIN rem -1 does not overflow",
         [](TMidiArray& m) { m.RandomDurations(kMin, kMin, -1); }, &TMidiArray::Durations, {}, {kMin, kMin, kMin},
         {I(1), I(1), I(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedRandom script;
        script.Integers(c.integers);
        platform::RandomService::Scope use(script);
        TMidiArray a(nullptr);
        FillSame(a, {9, 9, 9});
        script.draws.clear();
        c.call(a);
        EXPECT_EQ(Values(a.*c.written), c.after);
        for (auto* other : {&a.Pitches, &a.Durations, &a.Velocities})
            if (other != &(a.*c.written)) {
                EXPECT_EQ(Values(*other), (std::vector<int32_t>{9, 9, 9}));
            }
        EXPECT_EQ(script.draws, c.draws);
    }
}

TEST(RandomFillTest, RandomDurationsGivesMultiplesOfTheStep)
{
    platform::DefaultRandom random;
    random.Seed(11);
    platform::RandomService::Scope use(random);
    TMidiArray m(nullptr);
    m.SetHigh(4999);
    m.RandomDurations(100, 1200, 100);
    std::set<int32_t> seen(m.Durations.Data(), m.Durations.Data() + m.Durations.Length());
    EXPECT_EQ(*seen.begin(), 100);
    EXPECT_LE(*seen.rbegin(), 1200);
    EXPECT_GE(seen.size(), 11u) << "100..1100 all turn up in 5000 draws";
    for (int32_t d : seen)
        EXPECT_EQ(d % 100, 0) << d;
}

TEST(RandomFillTest, RandomDurationsWithStepZeroRaisesAfterOneDraw)
{
    platform::ScriptedRandom script;
    platform::RandomService::Scope use(script);
    TMidiArray m(nullptr);
    FillSame(m, {150, 3, 650});
    const Phrase start = Of(m);
    script.draws.clear();
    EXPECT_THROW(m.RandomDurations(100, 1200, 0), platform::EZeroDivide);
    EXPECT_EQ(Of(m), start);
    EXPECT_EQ(script.draws, (std::vector<Draw>{I(1101)}));
}

// Records the virtual calls a row makes, then does what the base does.
class Recording : public TMidiArray {
public:
    using TMidiArray::TMidiArray;
    std::vector<std::string> calls;

    void AddNote(int32_t p, int32_t d, int32_t v) override
    {
        calls.push_back("AddNote " + std::to_string(p));
        TMidiArray::AddNote(p, d, v);
    }
    void Shuffle(bool p, bool d, float probability, bool v, bool independent) override
    {
        calls.push_back("Shuffle");
        EXPECT_TRUE(p && !d && !v && !independent && probability == 1.0f);
        TMidiArray::Shuffle(p, d, probability, v, independent);
    }
    void RandomDurations(int32_t low, int32_t high, int32_t step) override
    {
        calls.push_back("RandomDurations " + std::to_string(low) + " " + std::to_string(high) + " " +
                        std::to_string(step));
        TMidiArray::RandomDurations(low, high, step);
    }
    void RandomVelocities(int32_t low, int32_t high) override
    {
        calls.push_back("RandomVelocities " + std::to_string(low) + " " + std::to_string(high));
        TMidiArray::RandomVelocities(low, high);
    }
};

class RowTest : public ::testing::Test {
protected:
    platform::DefaultRandom random;
    platform::RandomService::Scope use{random};
    TMidiArray m{nullptr};

    void SetUp() override
    {
        random.Seed(3);
        FillDemo(m);
    }

    void ExpectRandomDurationsAndVelocities()
    {
        for (int32_t i = 0; i <= m.HighIndex; ++i) {
            EXPECT_EQ(m.Durations[i] % 100, 0);
            EXPECT_GE(m.Durations[i], 100);
            EXPECT_LE(m.Durations[i], 1200);
            EXPECT_GE(m.Velocities[i], 40);
            EXPECT_LE(m.Velocities[i], 127);
        }
    }
};

TEST_F(RowTest, MakeRowHoldsEachPitchOfTheOctaveOnce)
{
    struct Case {
        const char* name;
        int32_t octave;
        std::vector<int32_t> pitches; // sorted
    };
    const Case cases[] = {
        {"octave 5", 5, Range(60, 71)},
        {"octave 0: pitch 0 is a note too", 0, Range(0, 11)},
        {"octave 10: nothing holds pitches to 127", 10, Range(120, 131)},
        {"octave -1: pitches of 0 or less overwrite, two slots remain", -1, {-12, -1}},
        {"octave INT32_MAX wraps to -12..-1 instead of overflowing", INT32_MAX, {-12, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < 20; ++run) {
            m.MakeRow(c.octave);
            ASSERT_EQ(m.HighIndex + 1, static_cast<int32_t>(c.pitches.size()));
            ASSERT_EQ(Sorted(Of(m).pitches), c.pitches);
            ExpectRandomDurationsAndVelocities();
        }
    }
}

TEST_F(RowTest, MakeSpreadRowHoldsEachPitchClassOnceInOctavesFourToSeven)
{
    std::set<int32_t> octavesSeen;
    for (int run = 0; run < 20; ++run) {
        m.MakeSpreadRow();
        ASSERT_EQ(m.HighIndex, 11);
        std::vector<int32_t> classes;
        for (int32_t p : Of(m).pitches) {
            EXPECT_GE(p, 48);
            EXPECT_LE(p, 95);
            classes.push_back(p % 12);
            octavesSeen.insert(p / 12);
        }
        EXPECT_EQ(Sorted(classes), Range(0, 11));
        ExpectRandomDurationsAndVelocities();
    }
    EXPECT_EQ(octavesSeen, (std::set<int32_t>{4, 5, 6, 7}));
}

TEST(RowDrawsTest, RowsCallTheirStepsVirtuallyAndDrawInOrder)
{
    const auto shuffle = Repeat({I(12), R}, 12);
    const auto rest = Concat({Repeat({I(1101)}, 12), Repeat({I(88)}, 12)});
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> call;
        std::vector<int32_t> integers;
        std::vector<int32_t> pitches;
        std::vector<Draw> draws;
    };
    const Case cases[] = {
        {"MakeRow(5), the shuffle leaving every slot in place", [](TMidiArray& m) { m.MakeRow(5); },
         Range(0, 11), Range(60, 71), Concat({shuffle, rest})},
        {"MakeSpreadRow takes its octave draws first", [](TMidiArray& m) { m.MakeSpreadRow(); },
         {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, /*shuffle*/ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {48, 61, 74, 87, 52, 65, 78, 91, 56, 69, 82, 95}, Concat({Repeat({I(4)}, 12), shuffle, rest})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedRandom script;
        script.Integers(c.integers);
        platform::RandomService::Scope use(script);
        Recording m(nullptr);
        FillDemo(m);
        m.calls.clear();
        script.draws.clear();
        c.call(m);
        EXPECT_EQ(Of(m).pitches, c.pitches);
        EXPECT_EQ(script.draws, c.draws);
        std::vector<std::string> expected;
        for (int32_t p : c.pitches)
            expected.push_back("AddNote " + std::to_string(p));
        expected.insert(expected.end(), {"Shuffle", "RandomDurations 100 1200 100", "RandomVelocities 40 127"});
        EXPECT_EQ(m.calls, expected);
        // The script ran out: every duration and velocity is the lowest.
        EXPECT_EQ(Values(m.Durations), std::vector<int32_t>(12, 100));
        EXPECT_EQ(Values(m.Velocities), std::vector<int32_t>(12, 40));
    }
}

TEST(RowDrawsTest, MakeRowZeroWithPitchZeroLastLetsTheNextNoteOverwriteIt)
{
    platform::ScriptedRandom script;
    // Slot 0 exchanges with slot 11 first, taking pitch 0 to the end.
    script.Integers({11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    platform::RandomService::Scope use(script);
    TMidiArray m(nullptr);
    m.MakeRow(0);
    EXPECT_EQ(m.HighIndex, 11);
    EXPECT_EQ(m.Pitches[11], 0);
    EXPECT_EQ(Sorted(Of(m).pitches), Range(0, 11));
    m.AddNote(60, 100, 100);
    EXPECT_EQ(m.HighIndex, 11);
    EXPECT_EQ(m.Pitches[11], 60);
}

// ---- Repeatable randomness.

// The values come from a model of the engine and the draws written apart
// from this code; they hold on every machine and build.
TEST(SeedTest, ASeedGivesTheSameRowEverywhere)
{
    TMidiArray m(nullptr); // seeds from the clock, so the seed comes after
    const Phrase expected{{64, 67, 66, 65, 69, 62, 61, 60, 71, 68, 63, 70},
                          {600, 900, 300, 1000, 400, 600, 100, 1000, 800, 200, 1100, 900},
                          {61, 41, 57, 40, 81, 76, 45, 80, 126, 83, 64, 83}};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        SeedRandom(20261215);
        m.MakeRow(5);
        EXPECT_EQ(Of(m), expected);
    }
    SeedRandom(20261216);
    m.MakeRow(5);
    EXPECT_NE(Of(m), expected);
}

TEST(SeedTest, TheSeedGoesToTheSourceInUse)
{
    platform::ScriptedRandom script;
    platform::RandomService::Scope use(script);
    SeedRandom(0xFFFF'FFFF'FFFF'FFFFu);
    EXPECT_EQ(script.seeds, (std::vector<uint64_t>{0xFFFF'FFFF'FFFF'FFFFu}));
    EXPECT_EQ(script.seedings, 0);
}

// ---- The row matrix.

// Berg's Violin Concerto: G Bb D F# A C E G# B C# Eb F, given in mixed
// octaves, the way NoteNameToNumber spells them.
TEST(RowMatrixTest, BergsRowGivesItsTextbookMatrix)
{
    const std::pair<const char*, int32_t> notes[] = {{"g", 5}, {"bb", 3}, {"d", 6}, {"f#", 5}, {"a", 4}, {"c", 7},
                                                     {"e", 5}, {"g#", 2}, {"b", 5}, {"c#", 6}, {"eb", 4}, {"f", 8}};
    std::vector<int32_t> pitches;
    for (const auto& [name, octave] : notes)
        pitches.push_back(NoteNameToNumber(name, octave));
    const TRowMatrix expected{{
        {7, 10, 2, 6, 9, 0, 4, 8, 11, 1, 3, 5},
        {4, 7, 11, 3, 6, 9, 1, 5, 8, 10, 0, 2},
        {0, 3, 7, 11, 2, 5, 9, 1, 4, 6, 8, 10},
        {8, 11, 3, 7, 10, 1, 5, 9, 0, 2, 4, 6},
        {5, 8, 0, 4, 7, 10, 2, 6, 9, 11, 1, 3},
        {2, 5, 9, 1, 4, 7, 11, 3, 6, 8, 10, 0},
        {10, 1, 5, 9, 0, 3, 7, 11, 2, 4, 6, 8},
        {6, 9, 1, 5, 8, 11, 3, 7, 10, 0, 2, 4},
        {3, 6, 10, 2, 5, 8, 0, 4, 7, 9, 11, 1},
        {1, 4, 8, 0, 3, 6, 10, 2, 5, 7, 9, 11},
        {11, 2, 6, 10, 1, 4, 8, 0, 3, 5, 7, 9},
        {9, 0, 4, 8, 11, 2, 6, 10, 1, 3, 5, 7},
    }};
    EXPECT_EQ(RowMatrix(pitches), expected);

    // The same row an octave lower, or below pitch 0, is the same row.
    for (int32_t shift : {-12, -120}) {
        std::vector<int32_t> moved = pitches;
        for (int32_t& p : moved)
            p += shift;
        EXPECT_EQ(RowMatrix(moved), expected) << shift;
    }
}

TEST(RowMatrixTest, EveryRowAndColumnOfARowsMatrixHoldsEachClassOnce)
{
    platform::DefaultRandom random;
    random.Seed(11);
    platform::RandomService::Scope use(random);
    TMidiArray m(nullptr);
    for (int run = 0; run < 20; ++run) {
        m.MakeSpreadRow();
        const TRowMatrix matrix = RowMatrix(std::span(m.Pitches.Data(), 12));
        for (std::size_t i = 0; i < 12; ++i) {
            std::vector<int32_t> row(matrix[i].begin(), matrix[i].end()), column;
            for (const auto& r : matrix)
                column.push_back(r[i]);
            ASSERT_EQ(Sorted(row), Range(0, 11));
            ASSERT_EQ(Sorted(column), Range(0, 11));
            ASSERT_EQ(matrix[i][i], matrix[0][0]);
        }
    }
}

TEST(RowMatrixTest, WhatIsNotARowIsRefusedWithItsProblemNamed)
{
    struct Case {
        const char* name;
        std::vector<int32_t> pitches;
        const char* message;
    };
    const Case cases[] = {
        {"eleven pitches", Range(60, 70), "Not a twelve-tone row: it needs 12 pitches, not 11"},
        {"thirteen pitches", Range(60, 72), "Not a twelve-tone row: it needs 12 pitches, not 13"},
        {"none", {}, "Not a twelve-tone row: it needs 12 pitches, not 0"},
        {"a class twice, an octave apart", {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 72},
         "Not a twelve-tone row: pitch class 0 (c) stands in slots 0 and 11, and 11 (b) is missing"},
        {"one pitch throughout", std::vector<int32_t>(12, 61),
         "Not a twelve-tone row: pitch class 1 (c#) stands in slots 0 and 1, and 0 (c), 2 (d), 3 (d#), 4 (e), "
         "5 (f), 6 (f#), 7 (g), 8 (g#), 9 (a), 10 (a#), 11 (b) are missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RowMatrix(c.pitches);
            ADD_FAILURE() << "no error";
        } catch (const ENotARow& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
