// The phrase store: creation, sizing, appending, reading and copying.

#include "Fixtures.h"

#include "platform/Random.h"

using namespace testing_support;

namespace {

class StoreTest : public VirtualWorld {
protected:
    TMidiArray a{nullptr};
    TMidiArray b{nullptr};
};

TEST_F(StoreTest, CreateLeavesTwoEmptySlotsAndSeedsTheRandomSource)
{
    platform::ScriptedRandom random;
    platform::RandomService::Scope scope(random);
    TMidiArray fresh(nullptr);
    EXPECT_EQ(random.seedings, 1);
    EXPECT_EQ(fresh.HighIndex, 1);
    EXPECT_EQ(Of(fresh), (Phrase{{0, 0}, {1, 0}, {0, 0}}));
    EXPECT_EQ(fresh.Channel(), 0);
    EXPECT_EQ(fresh.Voice(), 0);
    EXPECT_EQ(fresh.RepeatCount, 1);
    EXPECT_FALSE(fresh.Repeating || fresh.Playing || fresh.DeviceOpen);
    EXPECT_EQ(fresh.DeviceHandle, platform::kNullMidiOut);
    for (int32_t i : {0, 1, 2, -1, INT32_MIN})
        EXPECT_EQ(fresh.GetPitch(i), 0) << i;
}

TEST_F(StoreTest, AddNoteFollowsItsSlotRules)
{
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> before;
        Phrase after;
    };
    const Case cases[] = {
        {"fresh: the note goes into slot 0 and slot 1 stays empty", [](TMidiArray&) {},
         {{60, 0}, {500, 0}, {90, 0}}},
        {"after Clear: as for a fresh component", [](TMidiArray& m) { m.Clear(); }, {{60, 0}, {500, 0}, {90, 0}}},
        {"slot 1 empty after one note: the note fills slot 1", [](TMidiArray& m) { m.AddNote(50, 100, 70); },
         {{50, 60}, {100, 500}, {70, 90}}},
        {"last pitch above 0: one slot appended",
         [](TMidiArray& m) {
             m.AddNote(50, 100, 70);
             m.AddNote(51, 110, 71);
         },
         {{50, 51, 60}, {100, 110, 500}, {70, 71, 90}}},
        {"last pitch 0 or less: the last slot is overwritten",
         [](TMidiArray& m) {
             m.AddNote(50, 100, 70);
             m.AddNote(-3, 110, 71);
         },
         {{50, 60}, {100, 500}, {70, 90}}},
        {"velocity 0 in slot 0 of a longer phrase: slot 0 overwritten, cut to two slots",
         [](TMidiArray& m) {
             m.AddNote(50, 100, 70);
             m.AddNote(51, 110, 71);
             m.AddNote(52, 120, 72);
             m.Velocities[0] = 0;
         },
         {{60, 51}, {500, 110}, {90, 71}}},
        {"a first note of velocity 0 is overwritten by the next",
         [](TMidiArray& m) { m.AddNote(50, 100, 0); }, {{60, 0}, {500, 0}, {90, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray m(nullptr);
        c.before(m);
        m.AddNote(60, 500, 90);
        EXPECT_EQ(Of(m), c.after);
        EXPECT_EQ(m.HighIndex + 1, static_cast<int32_t>(c.after.pitches.size()));
    }
}

TEST_F(StoreTest, FiftyOneNotesGiveFiftyOneSlotsInOrder)
{
    FillDemo(a);
    EXPECT_EQ(a.HighIndex, 50);
    for (int32_t i = 0; i <= 50; ++i) {
        ASSERT_EQ(a.GetPitch(i), 40 + i);
        ASSERT_EQ(a.Durations[i], 150 + 10 * i);
        ASSERT_EQ(a.Velocities[i], 75 + i);
    }
    EXPECT_EQ(a.GetPitch(51), 0);
}

TEST_F(StoreTest, SetHighClampsToOneAndKeepsTheHead)
{
    for (int32_t high : {0, -5, INT32_MIN}) {
        TMidiArray m(nullptr);
        m.SetHigh(high);
        EXPECT_EQ(m.HighIndex, 1) << high;
        EXPECT_EQ(m.Pitches.Length(), 2);
    }
    FillDemo(a);
    a.SetHigh(5);
    EXPECT_EQ(Of(a).pitches, (std::vector<int32_t>{40, 41, 42, 43, 44, 45}));
    a.SetHigh(7);
    EXPECT_EQ(Of(a).pitches, (std::vector<int32_t>{40, 41, 42, 43, 44, 45, 0, 0}));
}

TEST_F(StoreTest, ClearLeavesOneSlot)
{
    FillDemo(a);
    a.Clear();
    EXPECT_EQ(a.HighIndex, 0);
    EXPECT_EQ(Of(a), (Phrase{{0}, {10}, {0}}));
    EXPECT_EQ(a.GetPitch(1), 0);
}

TEST_F(StoreTest, ChannelIsClamped)
{
    for (auto [in, out] : {std::pair{16, 15}, {-1, 0}, {9, 9}, {INT32_MAX, 15}, {INT32_MIN, 0}}) {
        a.SetChannel(in);
        EXPECT_EQ(a.Channel(), out) << in;
    }
}

TEST_F(StoreTest, AssignCopiesThePhraseOnlyIntoBuffersOfItsOwn)
{
    FillDemo(a);
    a.SetChannel(5);
    b.Repeating = true;
    b.Assign(&a);
    EXPECT_EQ(Of(b), Of(a));
    EXPECT_EQ(b.HighIndex, 50);
    EXPECT_EQ(b.Channel(), 0);
    EXPECT_TRUE(b.Repeating);
    b.Pitches[0] = 99;
    a.Durations[1] = 1;
    EXPECT_EQ(a.Pitches[0], 40);
    EXPECT_EQ(b.Durations[1], 160);
}

TEST_F(StoreTest, AssignFromAOneSlotSourceReadsNothingBeyondIt)
{
    a.Clear();
    FillDemo(b);
    b.Assign(&a);
    EXPECT_EQ(Of(b), (Phrase{{0, 0}, {10, 0}, {0, 0}}));
}

TEST_F(StoreTest, AssignToSharesBuffersUntilAResize)
{
    FillDemo(a);
    a.AssignTo(&b);
    EXPECT_EQ(b.HighIndex, 50);
    EXPECT_TRUE(b.Pitches.SharesWith(a.Pitches));
    b.Pitches[3] = 7; // an element write shows in both holders
    EXPECT_EQ(a.Pitches[3], 7);

    b.SetHigh(50); // a resize, even to the same length, unshares
    EXPECT_FALSE(b.Pitches.SharesWith(a.Pitches));
    EXPECT_FALSE(b.Velocities.SharesWith(a.Velocities));
    b.Pitches[4] = 8;
    EXPECT_EQ(a.Pitches[4], 44);
    EXPECT_EQ(Of(b).durations, Of(a).durations);
}

TEST_F(StoreTest, ClearOnSharedArraysZeroesTheSharedPitchesOnly)
{
    FillDemo(a);
    a.AssignTo(&b);
    b.Clear();
    EXPECT_EQ(a.HighIndex, 50);
    for (int32_t i = 0; i <= 50; ++i)
        ASSERT_EQ(a.Pitches[i], 0);
    EXPECT_EQ(a.Durations[0], 150); // resized before the write: unshared
    EXPECT_EQ(a.Velocities[0], 75);
    EXPECT_EQ(Of(b), (Phrase{{0}, {10}, {0}}));
}

TEST_F(StoreTest, AssignmentWithAnotherClassOrNoneRaisesAndChangesNothing)
{
    FillDemo(a);
    const Phrase before = Of(a);
    platform::TTimer timer(nullptr);
    EXPECT_THROW(a.Assign(&timer), platform::EConvertError);
    EXPECT_THROW(a.Assign(nullptr), platform::EConvertError);
    EXPECT_THROW(a.AssignTo(&timer), platform::EConvertError);
    EXPECT_THROW(a.AssignTo(nullptr), platform::EConvertError);
    EXPECT_EQ(Of(a), before);
    try {
        a.Assign(&timer);
    } catch (const platform::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TTimer to a TMidiArray");
    }
}

TEST_F(StoreTest, TheOwnerDestroysTheComponentWhichClosesItsDevice)
{
    {
        platform::TComponent window(nullptr);
        auto* owned = new TMidiArray(&window);
        owned->OpenDevice(0);
        EXPECT_EQ(device().Opens(), 1);
    }
    EXPECT_EQ(device().Closes(), 1);
}

} // namespace
