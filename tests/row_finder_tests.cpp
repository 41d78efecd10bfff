// The row finder on pieces written here note by note, each a table of
// voices whose statements the test knows: within a voice, with repeats,
// chords, elisions, across voices and parts, forms that coincide, and the
// row proposed for a piece.

#include "theory/RowFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using theory::Across;

// Schoenberg, op. 33a, P0 as given, and the forms the pieces use.
const theory::PitchClassRow kRow = theory::ParseRow("T 5 0 E 9 6 1 3 7 8 2 4");
const char* const kP0 = "T 5 0 E 9 6 1 3 7 8 2 4";
const char* const kI5 = "3 8 1 2 4 7 0 T 6 5 E 9";
const char* const kR0 = "4 2 8 7 3 1 6 9 E 0 5 T";
const char* const kRI5 = "9 E 5 6 T 0 7 4 2 1 8 3";

// One voice of a piece: a token a unit of time, each a class (0..9, T, E),
// a chord "[0 1]", or a rest ".".
struct VoiceText {
    int32_t part = 0, voice = 0;
    std::string text;
};

std::vector<theory::PieceNote> Piece(const std::vector<VoiceText>& voices)
{
    std::vector<theory::PieceNote> notes;
    for (const VoiceText& v : voices) {
        std::istringstream in(v.text);
        std::string token;
        int64_t time = 0;
        bool inChord = false;
        while (in >> token) {
            const bool opens = token.front() == '[';
            const bool closes = token.back() == ']';
            std::string c = token.substr(opens ? 1 : 0);
            if (closes)
                c.pop_back();
            inChord = inChord || opens;
            if (c != "." && !c.empty())
                notes.push_back({v.part, v.voice, time, c == "T" ? 10 : c == "E" ? 11 : std::stoi(c)});
            if (closes)
                inChord = false;
            if (!inChord)
                ++time;
        }
    }
    return notes;
}

// "P0 p0v0 t1-12 n12", with " elides #0 x1" where it is elided; across
// voices "v*", across parts "p*"; every form that fits, "P0=R6".
std::vector<std::string> Described(const theory::Findings& f, const std::vector<theory::PieceNote>& notes)
{
    std::vector<std::string> out;
    for (const theory::Statement& s : f.statements) {
        std::string forms;
        for (const theory::FormLabel& l : s.forms)
            forms += (forms.empty() ? "" : "=") + theory::LabelText(l);
        std::string line = forms + " p" + (s.part < 0 ? "*" : std::to_string(s.part)) + "v" +
                           (s.voice < 0 ? "*" : std::to_string(s.voice)) + " t" +
                           std::to_string(notes[static_cast<std::size_t>(s.notes.front().note)].time) + "-" +
                           std::to_string(notes[static_cast<std::size_t>(s.notes.back().note)].time) + " n" +
                           std::to_string(s.notes.size());
        if (s.elidedWith >= 0)
            line += " elides #" + std::to_string(s.elidedWith) + " x" + std::to_string(s.sharedNotes);
        out.push_back(line);
    }
    return out;
}

std::string Cat(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : " ") + p;
    return out;
}

TEST(RowFinder, TheFormsOfThePiecesAreTheRowsForms)
{
    // The pieces below spell their forms by hand; so does the textbook.
    const struct {
        const char* label;
        const char* classes;
    } forms[] = {{"P0", kP0}, {"I5", kI5}, {"R0", kR0}, {"RI5", kRI5}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.label);
        EXPECT_EQ(theory::Form(kRow, *theory::ParseFormLabel(f.label), theory::Labels::Given),
                  theory::ParseRow(f.classes));
    }
}

TEST(RowFinder, StatementsThePieceHoldsAndNoOthers)
{
    const struct Case {
        const char* name;
        std::vector<VoiceText> voices;
        Across across;
        std::vector<std::string> expected;
        int32_t uncovered;
    } cases[] = {
        {"one statement among free notes", {{0, 0, Cat({"0 0", kP0, "5 5"})}}, Across::None, {"P0 p0v0 t2-13 n12"}, 4},
        {"a repeated note and a repeated dyad",
         {{0, 0, "7 T 5 5 0 E 9 E 9 6 1 3 3 3 7 8 2 4 4"}},
         Across::None,
         {"P0 p0v0 t1-18 n18"},
         1},
        {"a class that comes back later breaks it", {{0, 0, "T 5 0 E 9 6 1 5 3 7 8 2 4"}}, Across::None, {}, 13},
        {"x y x without y again breaks it", {{0, 0, "T 5 0 E 9 E 6 1 3 7 8 2 4"}}, Across::None, {}, 13},
        {"a chord of consecutive positions in any order",
         {{0, 0, "T 5 [E 9 0] 6 1 [8 3 7] 2 4"}},
         Across::None,
         {"P0 p0v0 t0-7 n12"},
         0},
        {"a chord of positions that are not consecutive",
         {{0, 0, "T 5 [0 9] E 6 1 3 7 8 2 4"}},
         Across::None,
         {},
         12},
        {"the whole row as one chord is no statement", {{0, 0, "[T 5 0 E 9 6 1 3 7 8 2 4]"}}, Across::None, {}, 12},
        {"elision: the last note of one is the first of the next",
         {{0, 0, Cat({kP0, "2 8 7 3 1 6 9 E 0 5 T"})}},
         Across::None,
         {"P0 p0v0 t0-11 n12", "R0 p0v0 t11-22 n12 elides #0 x1"},
         0},
        {"a note written twice where one form ends and the next begins is no elision",
         {{0, 0, Cat({kP0, kR0})}},
         Across::None,
         {"P0 p0v0 t0-11 n12", "R0 p0v0 t12-23 n12"},
         0},
        {"repeats after the twelfth position are the statement's",
         {{0, 0, Cat({kP0, "2 4 2 4 2 4 0"})}},
         Across::None,
         {"P0 p0v0 t0-17 n18"},
         1},
        {"two voices, a form each, at once",
         {{0, 0, kP0}, {0, 1, Cat({". .", kI5})}},
         Across::None,
         {"P0 p0v0 t0-11 n12", "I5 p0v1 t2-13 n12"},
         0},
        {"a form across two voices is not in one voice",
         {{0, 0, "T . 0 . 9 . 1 . 7 . 2 ."}, {0, 1, ". 5 . E . 6 . 3 . 8 . 4"}},
         Across::None,
         {},
         12},
        {"across the voices of a part",
         {{0, 0, "T . 0 . 9 . 1 . 7 . 2 ."}, {0, 1, ". 5 . E . 6 . 3 . 8 . 4"}},
         Across::Voices,
         {"P0 p0v* t0-11 n12"},
         0},
        {"notes of two voices struck together are a chord",
         {{0, 0, "T 0 9 1 7 2"}, {0, 1, ". E 6 3 8 4"}, {0, 2, "5"}},
         Across::Voices,
         {"P0 p0v* t0-5 n12"},
         0},
        {"a part does not reach across parts",
         {{0, 0, "T . 0 . 9 . 1 . 7 . 2 ."}, {1, 0, ". 5 . E . 6 . 3 . 8 . 4"}},
         Across::Voices,
         {},
         12},
        {"across parts",
         {{0, 0, "T . 0 . 9 . 1 . 7 . 2 ."}, {1, 0, ". 5 . E . 6 . 3 . 8 . 4"}},
         Across::Parts,
         {"P0 p*v* t0-11 n12"},
         0},
        {"across parts, a statement in one voice stays that voice's",
         {{0, 0, Cat({kP0, ". . . . . . . . . . . ."})}, {1, 0, Cat({". . . . . . . . . . . .", kRI5})}},
         Across::Parts,
         {"P0 p0v0 t0-11 n12", "RI5 p1v0 t12-23 n12"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notes = Piece(c.voices);
        theory::FindOptions options;
        options.across = c.across;
        const theory::Findings f = theory::FindRow(kRow, notes, options);
        EXPECT_EQ(Described(f, notes), c.expected);
        EXPECT_EQ(f.uncovered.size(), static_cast<std::size_t>(c.uncovered));
    }
}

TEST(RowFinder, FormsThatCoincideOrMultiplyAndTheLabelling)
{
    // Berg, Lyric Suite: its retrograde is P6, so P0 is R6 as well.
    const theory::PitchClassRow berg = theory::ParseRow("5 4 0 9 7 2 8 1 3 6 T E");
    auto notes = Piece({{0, 0, "5 4 0 9 7 2 8 1 3 6 T E"}});
    EXPECT_EQ(Described(theory::FindRow(berg, notes), notes), std::vector<std::string>{"P0=R6 p0v0 t0-11 n12"});

    // Two hexachords struck as chords fit every form whose hexachords they
    // are, in order: op. 33a's RI5 (combinatorial with I5) as well as P0.
    notes = Piece({{0, 0, "[T 5 0 E 9 6] [1 3 7 8 2 4]"}});
    EXPECT_EQ(Described(theory::FindRow(kRow, notes), notes), std::vector<std::string>{"P0=RI5 p0v0 t0-1 n12"});

    // M5P0 is no form of the 48; --multiplied finds it.
    const theory::PitchClassRow m5 = theory::Form(kRow, {theory::FormKind::M5, 0}, theory::Labels::Given);
    std::string text;
    for (const int32_t c : m5)
        text += std::to_string(c) + " ";
    notes = Piece({{0, 0, text}});
    EXPECT_EQ(Described(theory::FindRow(kRow, notes), notes), std::vector<std::string>{});
    theory::FindOptions options;
    options.multiplied = true;
    EXPECT_EQ(Described(theory::FindRow(kRow, notes, options), notes),
              std::vector<std::string>{"M5P0 p0v0 t0-11 n12"});

    // From C, the row that begins on B flat is P10, and the order positions
    // are those of the form found.
    notes = Piece({{0, 0, kR0}});
    options = {};
    options.labels = theory::Labels::FromC;
    const theory::Findings f = theory::FindRow(kRow, notes, options);
    EXPECT_EQ(Described(f, notes), std::vector<std::string>{"R10 p0v0 t0-11 n12"});
    ASSERT_EQ(f.statements.size(), 1u);
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(f.statements[0].notes[static_cast<std::size_t>(i)].position, i);
}

// Pieces made at random from statements the test plants, one after another
// in two parts, each in one part or its slices alternating between both;
// with chords of consecutive positions, repeated notes and chords, repeated
// dyads, and between statements a free note in each part that neither
// repeats nor leads into what is beside it. Every planted statement is found, with its label
// and exactly its notes; one split between the parts only across them.
TEST(RowFinder, PlantedStatementsAreFoundWithExactlyTheirNotes)
{
    struct Planted {
        theory::FormLabel label;
        bool split = false;
        std::vector<int32_t> notes; // indices, sorted
    };
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto chance = [&](uint32_t percent) { return random() % 100 < percent; };
        std::vector<theory::PieceNote> notes;
        std::vector<Planted> planted;
        int64_t time = 0;
        std::vector<std::vector<int32_t>> before; // the slices of the last statement
        for (int32_t count = 0; count < 6; ++count) {
            Planted p;
            p.label = {static_cast<theory::FormKind>(random() % 4), static_cast<int32_t>(random() % 12)};
            p.split = chance(30);
            const theory::PitchClassRow form = theory::Form(kRow, p.label, theory::Labels::Given);
            std::vector<std::vector<int32_t>> slices;
            for (std::size_t i = 0; i < 12;) {
                const std::size_t k = i + 3 <= 12 && chance(15) ? 2 + random() % 2 : 1;
                slices.emplace_back(form.begin() + static_cast<std::ptrdiff_t>(i),
                                    form.begin() + static_cast<std::ptrdiff_t>(i + k));
                i += k;
                if (chance(10))
                    slices.push_back(slices.back());
                else if (slices.size() >= 2 && chance(8))
                    slices.insert(slices.end(), {slices[slices.size() - 2], slices.back()});
            }
            if (!before.empty()) {
                // A free note in each part (so that no part runs from one
                // statement into the next), none of the classes of the
                // slices beside them.
                std::set<int32_t> near;
                for (const auto* slice : {&before.back(), &before[before.size() - 2], &slices[0], &slices[1]})
                    near.insert(slice->begin(), slice->end());
                for (const int32_t part : {0, 1}) {
                    int32_t free = static_cast<int32_t>(random() % 12);
                    while (near.count(free) > 0)
                        free = (free + 1) % 12;
                    notes.push_back({part, 0, time++, free});
                }
            }
            const int32_t part = static_cast<int32_t>(random() % 2);
            for (std::size_t j = 0; j < slices.size(); ++j, ++time)
                for (const int32_t c : slices[j]) {
                    p.notes.push_back(static_cast<int32_t>(notes.size()));
                    notes.push_back({p.split ? static_cast<int32_t>(j % 2) : part, 0, time, c});
                }
            before = slices;
            planted.push_back(std::move(p));
        }
        for (const Across across : {Across::None, Across::Parts}) {
            theory::FindOptions options;
            options.across = across;
            const theory::Findings f = theory::FindRow(kRow, notes, options);
            for (std::size_t i = 0; i < planted.size(); ++i) {
                const Planted& p = planted[i];
                const bool found = std::any_of(f.statements.begin(), f.statements.end(), [&](const theory::Statement& s) {
                    std::vector<int32_t> held;
                    for (const theory::StatementNote& n : s.notes)
                        held.push_back(n.note);
                    std::sort(held.begin(), held.end());
                    return held == p.notes && std::find(s.forms.begin(), s.forms.end(), p.label) != s.forms.end();
                });
                EXPECT_EQ(found, across == Across::Parts || !p.split)
                    << "statement " << i + 1 << ", " << theory::LabelText(p.label) << (p.split ? " split" : "")
                    << (across == Across::Parts ? ", across parts" : "");
            }
        }
    }
}

TEST(RowFinder, TheRowOfAPiece)
{
    // Four statements (one across two voices, one with a chord, one elided
    // with it) among six free notes; the piece begins with I5.
    const std::vector<VoiceText> voices{
        {0, 0, Cat({"1 1", kI5, "T . 0 . 9 . 1 . 7 . 2 .", "[E 9] 4"})},
        {0, 1, Cat({". . . . . . . . . . . . . .", ". 5 . E . 6 . 3 . 8 . 4"})},
        {1, 0, Cat({"6 . . . . . . . . . . . . . . . . . . . . . . . . . . . .",
                    "4 2 [8 7 3 1] 6 9 E 0 5 T 5 0 E 9 6 1 3 7 8 2 4"})},
    };
    const auto notes = Piece(voices);
    theory::FindOptions options;
    options.across = Across::Voices;
    const std::vector<theory::RowCandidate> found = theory::ProposeRows(notes, options);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].row, theory::ParseRow(kI5));
    EXPECT_EQ(found[0].statements, 4);
    EXPECT_EQ(found[0].covered, static_cast<int32_t>(notes.size()) - 6);
    for (std::size_t i = 1; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(found[i].covered, found[0].covered);
    }
    EXPECT_TRUE(theory::ProposeRows(Piece({{0, 0, "0 1 2 3 4 5 6 7 8 9 T"}})).empty()) << "eleven classes make no row";
}

} // namespace
