// Notes by name: the name and octave arithmetic, the dynamic marks, and the
// by-name note-on, note-off and timed note.

#include "ClockModes.h"
#include "Fixtures.h"

#include <climits>

using namespace testing_support;

namespace {

TEST(NoteNameToNumber, WorkedValuesAndEdgeCases)
{
    struct Case {
        const char* name;
        std::string noteName;
        int32_t octave;
        int32_t expected;
    };
    const Case cases[] = {
        {"c in octave 5", "c", 5, 60},
        {"capitals are lowered", "C#", 4, 49},
        {"a flat name", "bb", 3, 46},
        {"Db is c#", "Db", 4, 49},
        {"g in octave 10 is not folded", "g", 10, 127},
        {"g# in octave 10 is folded", "g#", 10, 116},
        {"b in octave 10 is folded", "b", 10, 119},
        {"octave 20 is folded once only", "c", 20, 228},
        {"c in octave 0", "c", 0, 0},
        {"a negative octave has no lower limit", "d", -1, -10},
        {"a letter outside the table", "h", 4, -1},
        {"e-sharp has no name", "e#", 4, -1},
        {"c-flat has no name", "cb", 4, -1},
        {"f-flat has no name", "fb", 4, -1},
        {"b-sharp has no name", "b#", 4, -1},
        {"no double sharps", "c##", 4, -1},
        {"a blank before", " c", 4, -1},
        {"a blank after", "c ", 4, -1},
        {"the empty name", "", 4, -1},
        {"rest in capitals", "REST", 7, 255},
        {"rest where a note would fold", "Rest", 20, 255},
        {"rest in a negative octave", "rest", -3, 255},
        {"d# in octave 22 folds onto the rest value", "d#", 22, 255},
        {"eb in octave 22 likewise", "eb", 22, 255},
        {"the largest octave wraps instead of overflowing", "c", INT32_MAX, -12},
        {"the smallest octave wraps to 0", "b", INT32_MIN, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteNameToNumber(c.noteName, c.octave), c.expected);
    }
}

TEST(NoteNameToNumber, EverySpellingInTheTableGivesItsSemitone)
{
    const std::vector<std::vector<std::string>> bySemitone = {
        {"c"}, {"c#", "db"}, {"d"}, {"d#", "eb"}, {"e"}, {"f"},
        {"f#", "gb"}, {"g"}, {"g#", "ab"}, {"a"}, {"a#", "bb"}, {"b"},
    };
    for (int32_t semitone = 0; semitone < 12; ++semitone)
        for (const auto& name : bySemitone[static_cast<std::size_t>(semitone)]) {
            SCOPED_TRACE(name);
            EXPECT_EQ(NoteNameToNumber(name, 4), 48 + semitone);
        }
}

TEST(NoteNumberToName, NamesEachPitchAsNoteNameToNumberReadsIt)
{
    struct Case {
        const char* name;
        int32_t pitch;
        const char* expected;
    };
    const Case cases[] = {
        {"c# in octave 5", 61, "C#5"},
        {"the first pitch of octave 0", 0, "C0"},
        {"the last pitch of an octave", 71, "B5"},
        {"sharps, never flats", 70, "A#5"},
        {"the highest pitch read back unfolded", 127, "G10"},
        {"below 0 the octave rounds down", -1, "B-1"},
        {"a whole octave below 0", -12, "C-1"},
        {"above 127 the plain rule, without folding", 128, "G#10"},
        {"the largest pitch", INT32_MAX, "G178956970"},
        {"the smallest pitch", INT32_MIN, "E-178956971"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteNumberToName(c.pitch), c.expected);
    }
}

TEST(NoteNumberToName, NoteNameToNumberReadsEveryPitchUpTo127Back)
{
    for (int32_t pitch = -36; pitch <= 127; ++pitch) {
        const std::string name = NoteNumberToName(pitch);
        const std::size_t octaveAt = name.find_first_of("-0123456789");
        ASSERT_NE(octaveAt, std::string::npos) << name;
        EXPECT_EQ(NoteNameToNumber(name.substr(0, octaveAt), std::stoi(name.substr(octaveAt))), pitch) << name;
    }
}

class NoteNamesTest : public VirtualWorld {
protected:
    TMidiArray m{nullptr};
    // Events, each with the number of messages sent before it fired.
    std::vector<std::string> trace;

    void SetUp() override
    {
        m.OpenDevice(0);
        m.OnNoteStart = [this](TObject* sender, int32_t pitch, int32_t counter, bool& carryOn) {
            EXPECT_EQ(sender, &m);
            trace.push_back("start " + std::to_string(pitch) + " " + std::to_string(counter) +
                            (carryOn ? " true" : " false") + " @" + std::to_string(sent().size()));
            carryOn = false; // ignored outside playback
        };
        m.OnNoteStop = [this](TObject* sender) {
            EXPECT_EQ(sender, &m);
            trace.push_back("stop @" + std::to_string(sent().size()));
        };
    }
};

TEST_F(NoteNamesTest, DynamicMarksAreComparedExactly)
{
    struct Case {
        const char* name;
        std::string mark;
        uint8_t velocity;
    };
    const Case cases[] = {
        {"pppp", "pppp", 25}, {"ppp", "ppp", 37}, {"pp", "pp", 49},   {"p", "p", 60},
        {"mp", "mp", 70},     {"f", "f", 90},     {"ff", "ff", 103},  {"fff", "fff", 115},
        {"ffff", "ffff", 127},
        {"there is no mf", "mf", 80},
        {"capitals are not lowered", "PP", 80},
        {"no trimming", "p ", 80},
        {"the empty mark", "", 80},
        {"no fffff", "fffff", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device().ClearMessages();
        m.NoteOnByName("c", 5, c.mark);
        EXPECT_EQ(sent(), (std::vector<Bytes>{{0x90, 0x3B, c.velocity}}));
    }
}

TEST_F(NoteNamesTest, MessagesAndEventsOfNotesRestsAndUnknownNames)
{
    struct Case {
        const char* name;
        int32_t channel;
        std::function<void(TMidiArray&)> call;
        std::vector<std::string> events;
        Bytes expected;
    };
    const Case cases[] = {
        {"a note", 0, [](TMidiArray& a) { a.NoteOnByName("c", 5, "ff"); }, {"start 60 0 true @0"},
         {0x90, 0x3B, 0x67}},
        {"an unknown mark is velocity 80", 0, [](TMidiArray& a) { a.NoteOnByName("c", 5, "FF"); },
         {"start 60 0 true @0"}, {0x90, 0x3B, 0x50}},
        {"a note on channel 3", 3, [](TMidiArray& a) { a.NoteOnByName("C", 5, "p"); }, {"start 60 0 true @0"},
         {0x93, 0x3B, 0x3C}},
        {"a rest is a silent note-on for note number 0", 0,
         [](TMidiArray& a) { a.NoteOnByName("rest", 3, "ff"); }, {"start 1 0 true @0"}, {0x90, 0x00, 0x00}},
        {"d# in octave 22 sounds as a rest", 0, [](TMidiArray& a) { a.NoteOnByName("d#", 22, "ff"); },
         {"start 1 0 true @0"}, {0x90, 0x00, 0x00}},
        {"an unknown name is pitch -1 and borrows from the velocity", 0,
         [](TMidiArray& a) { a.NoteOnByName("h", 4, "f"); }, {"start -1 0 true @0"}, {0x90, 0xFE, 0x59}},
        {"a note-off", 0, [](TMidiArray& a) { a.NoteOffByName("c", 5); }, {"stop @0"}, {0x80, 0x3B, 0x7F}},
        {"a note-off on channel 3", 3, [](TMidiArray& a) { a.NoteOffByName("c", 5); }, {"stop @0"},
         {0x83, 0x3B, 0x7F}},
        {"a rest's note-off has no substitution", 0, [](TMidiArray& a) { a.NoteOffByName("rest", 3); },
         {"stop @0"}, {0x80, 0xFE, 0x7F}},
        {"an unknown name's note-off borrows from 127", 0, [](TMidiArray& a) { a.NoteOffByName("h", 4); },
         {"stop @0"}, {0x80, 0xFE, 0x7E}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device().ClearMessages();
        trace.clear();
        m.SetChannel(c.channel);
        c.call(m);
        EXPECT_EQ(trace, c.events);
        EXPECT_EQ(sent(), std::vector<Bytes>{c.expected});
    }
}

// The timed note by name, on both virtual clocks.
class TimedNoteNamesTest : public NoteNamesTest, public ::testing::WithParamInterface<ClockMode> {
protected:
    void SetUp() override
    {
        NoteNamesTest::SetUp();
        UseClockMode(clock, GetParam());
    }
};

TEST_P(TimedNoteNamesTest, PlayNoteByNameReleasesTheNameAfterItsDuration)
{
    struct Case {
        const char* name;
        std::string noteName;
        int32_t octave;
        int32_t duration;
        std::string mark;
        std::string start;
        Bytes on, off;
    };
    const Case cases[] = {
        {"a note", "a", 4, 250, "mp", "start 57 0 true @0", {0x90, 0x38, 0x46}, {0x80, 0x38, 0x7F}},
        {"a rest ends on the unsubstituted value 255", "rest", 3, 100, "p", "start 1 0 true @0",
         {0x90, 0x00, 0x00}, {0x80, 0xFE, 0x7F}},
        {"an unknown name ends on -1", "h", 4, 40, "f", "start -1 0 true @0", {0x90, 0xFE, 0x59},
         {0x80, 0xFE, 0x7E}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device().ClearMessages();
        trace.clear();
        const auto begin = clock.Now();
        m.PlayNoteByName(c.noteName, c.octave, c.duration, c.mark);
        EXPECT_EQ(trace, std::vector<std::string>{c.start});
        EXPECT_EQ(sent(), std::vector<Bytes>{c.on});

        clock.AdvanceTo(begin + std::chrono::milliseconds(c.duration - 1));
        EXPECT_EQ(sent().size(), 1u);
        clock.AdvanceTo(begin + std::chrono::milliseconds(c.duration));
        EXPECT_EQ(trace, (std::vector<std::string>{c.start, "stop @1"}));
        ASSERT_EQ(device().Messages().size(), 2u);
        const platform::RecordedMidi& off = device().Messages()[1];
        EXPECT_EQ(off.bytes, c.off);
        EXPECT_EQ(off.stamp - begin, std::chrono::milliseconds(c.duration)); // when due,
        EXPECT_GE(off.time, off.stamp);                                      // however late it came
        EXPECT_EQ(clock.Armed(), 0u); // the timer is gone
    }
}

RSD_ON_BOTH_CLOCKS(TimedNoteNamesTest);

TEST_F(NoteNamesTest, AHandlerErrorLeavesPlayNoteByNameBeforeAnyTimer)
{
    m.OnNoteStart = [](TObject*, int32_t, int32_t, bool&) { throw std::runtime_error("refused"); };
    EXPECT_THROW(m.PlayNoteByName("c", 5, 100, "f"), std::runtime_error);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(clock.Armed(), 0u);
}

TEST_F(NoteNamesTest, DestroyingTheComponentEndsAPendingNoteByName)
{
    auto* owner = new TMidiArray(nullptr);
    owner->OpenDevice(1);
    bool called = false;
    owner->OnNoteStop = [&](TObject*) { called = true; };
    owner->PlayNoteByName("c", 5, 500, "f");
    delete owner;
    EXPECT_EQ(clock.Armed(), 0u);
    clock.Advance(1000ms);
    EXPECT_FALSE(called); // no call into the destroyed component
    const auto& got = devices.Device(1).Messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, (Bytes{0x80, 0x3B, 0x7F}));
}

// Records which virtual operations the by-name ones go through.
class Spy : public TMidiArray {
public:
    using TMidiArray::TMidiArray;
    std::vector<std::string> calls;

    void NoteOn(int32_t Pitch, int32_t Velocity) override
    {
        calls.push_back("NoteOn " + std::to_string(Pitch) + " " + std::to_string(Velocity));
        TMidiArray::NoteOn(Pitch, Velocity);
    }
    void NoteOff(int32_t Pitch) override
    {
        calls.push_back("NoteOff " + std::to_string(Pitch));
        TMidiArray::NoteOff(Pitch);
    }
    void NoteOnByName(const std::string& Name, int32_t Octave, const std::string& Dynamic) override
    {
        calls.push_back("NoteOnByName " + Name + " " + std::to_string(Octave) + " " + Dynamic);
        TMidiArray::NoteOnByName(Name, Octave, Dynamic);
    }
};

TEST_F(NoteNamesTest, ByNameOperationsSendDirectlyButPlayGoesThroughOverrides)
{
    Spy spy(nullptr);
    spy.OpenDevice(1);
    int starts = 0;
    spy.OnNoteStart = [&](TObject*, int32_t, int32_t, bool&) { ++starts; };

    spy.NoteOnByName("c", 5, "ff");
    spy.NoteOffByName("c", 5);
    EXPECT_EQ(spy.calls, std::vector<std::string>{"NoteOnByName c 5 ff"});
    EXPECT_EQ(starts, 1);

    spy.calls.clear();
    spy.PlayNoteByName("rest", 3, 100, "p");
    clock.Advance(100ms);
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"NoteOnByName rest 3 p", "NoteOff 255"}));
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(devices.Device(1).Messages().size(), 4u);
}

} // namespace
