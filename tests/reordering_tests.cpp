// Reordering: Reverse, the rotations and Shuffle's exchanges and draws.

#include "Fixtures.h"

#include "platform/Random.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <tuple>

using namespace testing_support;
using Draw = platform::ScriptedRandom::Draw;

namespace {

constexpr Draw I(int32_t n) { return {Draw::kInteger, n}; }
constexpr Draw R{Draw::kReal, 0};

// A phrase of n notes whose three values all tell the slot they came from.
void FillNumbered(TMidiArray& m, int32_t n)
{
    m.SetHigh(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        m.Pitches[i] = i + 1;
        m.Durations[i] = 1000 + i;
        m.Velocities[i] = 2000 + i;
    }
}

// The rotation as a sequence of single-place steps, to check the shortcut.
Phrase StepLeft(Phrase p, int32_t count)
{
    for (int32_t c = 0; c < count; ++c)
        for (auto* a : {&p.pitches, &p.durations, &p.velocities})
            std::rotate(a->begin(), a->begin() + 1, a->end());
    return p;
}

std::vector<int32_t> Reversed(std::vector<int32_t> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

class ReorderTest : public VirtualWorld {
protected:
    platform::ScriptedRandom random;
    platform::RandomService::Scope scope{random};
    TMidiArray m{nullptr};
};

TEST_F(ReorderTest, ReverseTurnsOnlyTheSelectedArrays)
{
    TMidiArray demo(nullptr);
    FillDemo(demo);
    const Phrase start = Of(demo);
    ASSERT_EQ(start.durations.front(), 150);
    ASSERT_EQ(start.velocities.front(), 75);
    struct Case {
        const char* name;
        int32_t slots; // 0: the demo phrase
        bool pitches, durations, velocities;
        Phrase expected;
    };
    const Case cases[] = {
        {"demo, pitches only: 90 down to 40 over unmoved durations and velocities", 0, true, false, false,
         {Range(90, 40, -1), start.durations, start.velocities}},
        {"demo, durations and velocities", 0, false, true, true,
         {start.pitches, Reversed(start.durations), Reversed(start.velocities)}},
        {"demo, nothing selected", 0, false, false, false, start},
        {"two slots, all three: the notes change places", 2, true, true, true, {{2, 1}, {1001, 1000}, {2001, 2000}}},
        {"four slots: the middle pair is exchanged once", 4, true, false, false,
         {{4, 3, 2, 1}, {1000, 1001, 1002, 1003}, {2000, 2001, 2002, 2003}}},
        {"five slots: the middle stays", 5, true, true, false,
         {{5, 4, 3, 2, 1}, {1004, 1003, 1002, 1001, 1000}, {2000, 2001, 2002, 2003, 2004}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray a(nullptr);
        if (c.slots == 0)
            FillDemo(a);
        else
            FillNumbered(a, c.slots);
        const Phrase before = Of(a);
        a.Reverse(c.pitches, c.durations, c.velocities);
        EXPECT_EQ(Of(a), c.expected);
        EXPECT_EQ(a.HighIndex + 1, static_cast<int32_t>(before.pitches.size()));
        a.Reverse(c.pitches, c.durations, c.velocities);
        EXPECT_EQ(Of(a), before) << "twice gives the phrase back";
    }
}

TEST_F(ReorderTest, ReverseOfOneSlotChangesNothing)
{
    m.Clear();
    m.Reverse(true, true, true);
    EXPECT_EQ(Of(m), (Phrase{{0}, {10}, {0}}));
}

TEST_F(ReorderTest, RotationsOnTheDemoPhrase)
{
    FillDemo(m);
    const Phrase start = Of(m);
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> call;
        Phrase expected;
    };
    const Case cases[] = {
        {"RotateLeft(1): 41..90 then 40, whole notes moving", [](TMidiArray& a) { a.RotateLeft(1); },
         StepLeft(start, 1)},
        {"RotateLeft(1) then RotateRight(1)",
         [](TMidiArray& a) {
             a.RotateLeft(1);
             a.RotateRight(1);
         },
         start},
        {"RotateLeft(51) on 51 slots", [](TMidiArray& a) { a.RotateLeft(51); }, start},
        {"RotateLeft(53) is RotateLeft(2)", [](TMidiArray& a) { a.RotateLeft(53); }, StepLeft(start, 2)},
        {"RotateRight(1) is RotateLeft(50)", [](TMidiArray& a) { a.RotateRight(1); }, StepLeft(start, 50)},
        {"RotateLeft(0)", [](TMidiArray& a) { a.RotateLeft(0); }, start},
        {"RotateRight(-3)", [](TMidiArray& a) { a.RotateRight(-3); }, start},
        {"RotateLeft(INT32_MIN)", [](TMidiArray& a) { a.RotateLeft(INT32_MIN); }, start},
        {"RotateRight(INT32_MAX) undoes RotateLeft(INT32_MAX)",
         [](TMidiArray& a) {
             a.RotateLeft(INT32_MAX);
             a.RotateRight(INT32_MAX);
         },
         start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray a(nullptr);
        FillDemo(a);
        c.call(a);
        EXPECT_EQ(Of(a), c.expected);
        EXPECT_EQ(a.HighIndex, 50);
    }
    // The single-step model itself gives the documented result.
    std::vector<int32_t> leftOnce = Range(41, 90);
    leftOnce.push_back(40);
    EXPECT_EQ(StepLeft(start, 1).pitches, leftOnce);
}

TEST_F(ReorderTest, RotationsMatchSingleStepsForEveryCountAndLength)
{
    for (int32_t slots : {1, 2, 3, 7}) {
        for (int32_t count = 0; count <= 2 * slots + 1; ++count) {
            SCOPED_TRACE("slots " + std::to_string(slots) + ", count " + std::to_string(count));
            TMidiArray a(nullptr);
            if (slots == 1)
                a.Clear();
            else
                FillNumbered(a, slots);
            const Phrase start = Of(a);
            a.RotateLeft(count);
            EXPECT_EQ(Of(a), StepLeft(start, count));
            a.RotateRight(count);
            EXPECT_EQ(Of(a), start);
        }
    }
}

TEST_F(ReorderTest, RotationByTheLargestCountOnALongPhrase)
{
    constexpr int32_t n = 100'003;
    FillNumbered(m, n);
    m.RotateLeft(INT32_MAX);
    const int32_t shift = INT32_MAX % n;
    for (int32_t k : {0, 1, n / 2, n - shift - 1, n - shift, n - 1}) {
        SCOPED_TRACE(k);
        const int32_t from = (k + shift) % n;
        EXPECT_EQ(m.Pitches[k], from + 1);
        EXPECT_EQ(m.Durations[k], 1000 + from);
        EXPECT_EQ(m.Velocities[k], 2000 + from);
    }
}

TEST_F(ReorderTest, ReorderingWritesThroughSharedArrays)
{
    FillDemo(m);
    TMidiArray other(nullptr);
    m.AssignTo(&other);
    m.Reverse(true, false, false);
    EXPECT_EQ(Of(other), Of(m));
    other.RotateLeft(3);
    EXPECT_EQ(Of(m), Of(other));
    EXPECT_EQ(m.Pitches[0], 87);
}

TEST_F(ReorderTest, ShuffleExchangesWithTheDrawnPartners)
{
    // Three slots 1, 2, 3. Each row: the partners and reals scripted, the
    // selection, and the arrays afterwards.
    struct Case {
        const char* name;
        std::vector<int32_t> partners;
        std::vector<long double> reals;
        bool pitches, durations, velocities, independent;
        float probability;
        Phrase expected;
        std::vector<Draw> draws;
    };
    const std::vector<Draw> shared = {I(3), R, I(3), R, I(3), R};
    const std::vector<Draw> independent = {I(3), R, I(3), R, I(3), R, I(3), R, I(3), R, I(3), R,
                                           I(3), R, I(3), R, I(3), R};
    const Case cases[] = {
        {"shared partner: slot 0 with 2, slot 1 with 0, slot 2 with itself", {2, 0, 2}, {0.5L, 0.5L, 0.5L},
         true, true, true, false, 1.0f,
         {{2, 3, 1}, {1001, 1002, 1000}, {2001, 2002, 2000}}, shared},
        {"shared partner, pitches only", {2, 0, 2}, {0.5L, 0.5L, 0.5L}, true, false, false, false, 1.0f,
         {{2, 3, 1}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
        {"the real draw decides per slot", {2, 0, 1}, {0.5L, 0.75L, 0.25L}, true, true, true, false, 0.7f,
         {{3, 1, 2}, {1002, 1000, 1001}, {2002, 2000, 2001}}, shared},
        {"independent: each array its own partner",
         {1, 2, 0, /*slot 1*/ 0, 0, 2, /*slot 2*/ 2, 2, 2},
         {0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L}, true, true, true, true, 1.0f,
         {{1, 2, 3}, {1001, 1002, 1000}, {2000, 2002, 2001}}, independent},
        {"independent, durations only: the other draws are still taken",
         {1, 2, 0, 0, 0, 2, 2, 2, 2}, {0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L, 0.1L}, false, true, false,
         true, 1.0f, {{1, 2, 3}, {1001, 1002, 1000}, {2000, 2001, 2002}}, independent},
        {"nothing selected: no change, two draws per slot", {2, 2, 2}, {0, 0, 0}, false, false, false, false, 1.0f,
         {{1, 2, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
        {"nothing selected, independent: six draws per slot", {}, {}, false, false, false, true, 1.0f,
         {{1, 2, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, independent},
        {"probability 0 exchanges nothing, even at r = 0", {2, 2, 2}, {0, 0, 0}, true, true, true, false, 0.0f,
         {{1, 2, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
        {"r equal to the probability fails (strict)", {2, 2, 0}, {0.5L, 0.5L, 0.5L}, true, true, true, false, 0.5f,
         {{1, 2, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
        {"r just below 1 rounds to 1.0f and fails against 1.0", {2, 2, 0}, {0.99999999L, 0.99999999L, 0.99999999L},
         true, false, false, false, 1.0f, {{1, 2, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
        {"r just below 1 passes a probability above 1", {2, 0, 1}, {0.99999999L, 0.99999999L, 0.99999999L},
         true, false, false, false, 1.5f, {{2, 1, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
        {"the test is in float: r just below 0.1f rounds up to it and fails", {2, 2, 0},
         {0.100000001L, 0.100000001L, 0.100000001L}, true, false, false, false, 0.1f,
         {{1, 2, 3}, {1000, 1001, 1002}, {2000, 2001, 2002}}, shared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedRandom script;
        for (int32_t p : c.partners)
            script.Integers({p});
        for (long double r : c.reals)
            script.Reals({r});
        platform::RandomService::Scope use(script);
        TMidiArray a(nullptr);
        FillNumbered(a, 3);
        script.draws.clear();
        a.Shuffle(c.pitches, c.durations, c.probability, c.velocities, c.independent);
        EXPECT_EQ(Of(a), c.expected);
        EXPECT_EQ(script.draws, c.draws);
    }
}

TEST_F(ReorderTest, ShuffleOfOneSlotChangesNothing)
{
    m.Clear();
    m.Pitches[0] = 60;
    random.draws.clear();
    m.Shuffle(true, true, 1.0f, true, true);
    EXPECT_EQ(Of(m), (Phrase{{60}, {10}, {0}}));
    EXPECT_EQ(random.draws, (std::vector<Draw>{I(1), R, I(1), R, I(1), R}));
}

TEST_F(ReorderTest, ShuffleKeepsTheValuesOfEachArray)
{
    platform::DefaultRandom real;
    real.Seed(7);
    platform::RandomService::Scope use(real);
    FillDemo(m);
    auto triples = [](const Phrase& p) {
        std::vector<std::tuple<int32_t, int32_t, int32_t>> t;
        for (std::size_t i = 0; i < p.pitches.size(); ++i)
            t.emplace_back(p.pitches[i], p.durations[i], p.velocities[i]);
        std::sort(t.begin(), t.end());
        return t;
    };
    auto sorted = [](std::vector<int32_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const Phrase start = Of(m);

    m.Shuffle(true, true, 1.0f, true, false);
    EXPECT_NE(Of(m), start);
    EXPECT_EQ(triples(Of(m)), triples(start)) << "shared partners keep every note whole";

    m.Shuffle(true, true, 1.0f, true, true);
    const Phrase after = Of(m);
    EXPECT_NE(triples(after), triples(start)) << "independent partners part the notes";
    EXPECT_EQ(sorted(after.pitches), start.pitches);
    EXPECT_EQ(sorted(after.durations), start.durations);
    EXPECT_EQ(sorted(after.velocities), start.velocities);
}

} // namespace
