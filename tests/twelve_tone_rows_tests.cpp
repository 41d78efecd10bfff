// Twelve-tone rows in pitch classes: rows read from text, their labelled
// forms, Forte's set classes and the analysis of textbook rows; and a row
// found in a score file by the component.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/FileIO.h"
#include "theory/PitchNames.h"
#include "theory/RowAnalysis.h"
#include "theory/Rows.h"
#include "theory/SetClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdlib.h>

using namespace theory;

namespace {

// Published rows, with the facts the tests check.
// Schoenberg, Piano Piece op. 33a: Bb F C B A F# C# D# G Ab D E. With P0 as
// given, hexachordally combinatorial with I5 (and trivially with R0); 48
// distinct forms.
const PitchClassRow kOp33a = {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4};
// Berg, Lyric Suite: F E C A G D Ab Db Eb Gb Bb B. All-interval; 24 distinct
// forms, its retrograde being the row a tritone away (R0 = P6). Its
// hexachords are the white-key and the black-key hexachord (6-32), which is
// all-combinatorial.
const PitchClassRow kLyricSuite = {5, 4, 0, 9, 7, 2, 8, 1, 3, 6, 10, 11};
// Webern, Concerto op. 24: B Bb D Eb G F# G# E F C C# A. Derived from one
// trichord, 3-3 [0,1,4]; its hexachords are 6-20, all-combinatorial.
const PitchClassRow kOp24 = {11, 10, 2, 3, 7, 6, 8, 4, 5, 0, 1, 9};
// Webern, String Quartet op. 28: Bb A C B D# E C# D F# F Ab G, the B-A-C-H
// tetrachord three times: derived from 4-1 [0,1,2,3]. Its own retrograde
// inversion (RI9 = P0), so 24 distinct forms; combinatorial with I9.
const PitchClassRow kOp28 = {10, 9, 0, 11, 3, 4, 1, 2, 6, 5, 8, 7};
// The chromatic scale: first-order all-combinatorial (6-1), 24 forms.
const PitchClassRow kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

std::vector<std::string> Texts(const FormSet& labels)
{
    std::vector<std::string> texts;
    for (const FormLabel& l : labels)
        texts.push_back(LabelText(l));
    return texts;
}

// The interval-class vector of a set.
std::array<int32_t, 6> IntervalVector(PitchClassSet classes)
{
    const std::vector<int32_t> set = classes.Classes();
    std::array<int32_t, 6> v{};
    for (std::size_t i = 0; i < set.size(); ++i)
        for (std::size_t j = i + 1; j < set.size(); ++j) {
            const int32_t d = (set[j] - set[i] + 12) % 12;
            ++v[static_cast<std::size_t>(std::min(d, 12 - d) - 1)];
        }
    return v;
}

} // namespace

TEST(TwelveToneRows, RowsAreReadFromNumbersOrNamesAndFaultsAreNamed)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<PitchClassRow> row;
        const char* fault = "";
    };
    const PitchClassRow numbered = {0, 11, 7, 8, 3, 1, 2, 10, 6, 5, 4, 9};
    const Case cases[] = {
        {"numbers", "0 11 7 8 3 1 2 10 6 5 4 9", numbered},
        {"T and E for 10 and 11, commas", "0,E,7,8,3,1,2,T,6,5,4,9", numbered},
        {"A and B for 10 and 11", "0 b 7 8 3 1 2 a 6 5 4 9", numbered},
        {"names, flats and sharps", "Bb F C B A F# C# D# G Ab D E", kOp33a},
        {"names in any case", "f e c a g d ab db eb gb bb b", kLyricSuite},
        {"the signs as printed", "B\u266D F C B A F\u266F C\u266F D\u266F G A\u266D D E", kOp33a},
        {"the signs as printed and typed, mixed", "B\u266D F C B A F# C\u266F D# G Ab D E", kOp33a},
        {"named as typed with the printed flat", "B\u266D F C B A E\u266D C\u266F D\u266F G A\u266D D E",
         std::nullopt, "pitch class Eb twice; Gb missing"},
        {"a printed sign after no letter", "\u266D F C B A F# C# D# G Ab D E", std::nullopt,
         "\"\u266D\" is not a pitch class"},
        {"a class twice, one missing", "0 11 7 8 3 1 2 10 6 5 7 9", std::nullopt, "pitch class 7 twice; 4 missing"},
        {"named as typed", "Bb F C B A F# C# D# G Ab D G", std::nullopt, "pitch class G twice; E missing"},
        {"too few", "0 1 2 3 4 5 6 7 8 9 10", std::nullopt, "11 pitch classes, not 12; 11 missing"},
        {"three times", "0 0 0 3 4 5 6 7 8 9 10 11", std::nullopt, "pitch class 0 3 times; 1 and 2 missing"},
        {"a number out of range", "0 1 2 3 4 5 6 7 8 9 10 12", std::nullopt, "\"12\" is not a pitch class"},
        {"no such name", "C C# D D# E F F# G G# A A# H", std::nullopt, "\"H\" is not a pitch class"},
        {"nothing", " ", std::nullopt, "no pitch classes: a row has 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.row) {
            EXPECT_EQ(ParseRow(c.text), *c.row);
            continue;
        }
        try {
            ParseRow(c.text);
            ADD_FAILURE() << "taken as a row";
        } catch (const ENotARow& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
    // Notes in any octave, and below 0.
    EXPECT_EQ(RowOf(std::vector<int32_t>{-14, 65, 72, 59, 69, 54, 61, 63, 43, 44, 86, 100}), kOp33a);
    EXPECT_THROW(RowOf(std::vector<int32_t>{60, 72}), ENotARow);
}

TEST(TwelveToneRows, FormsAreLabelledAsGivenOrFromC)
{
    struct Case {
        const char* name;
        PitchClassRow row;
        Labels labels;
        const char* label;
        PitchClassRow form;
    };
    const Case cases[] = {
        {"P0 as given is the row", kOp33a, Labels::Given, "P0", kOp33a},
        {"a row on Bb is P10 from C", kOp33a, Labels::FromC, "P10", kOp33a},
        {"P0 from C begins on C", kOp33a, Labels::FromC, "P0", {0, 7, 2, 1, 11, 8, 3, 5, 9, 10, 4, 6}},
        {"I5 as given begins a fourth above", kOp33a, Labels::Given, "I5", {3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9}},
        {"the same form from C is I3", kOp33a, Labels::FromC, "i3", {3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9}},
        {"R takes P's number", kOp33a, Labels::Given, "R2", {6, 4, 10, 9, 5, 3, 8, 11, 1, 2, 7, 0}},
        {"RI takes I's number", kLyricSuite, Labels::Given, "RI0", {11, 0, 4, 7, 9, 2, 8, 3, 1, 10, 6, 5}},
        {"M5: semitones become fourths", kChromatic, Labels::Given, "M5P0", {0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7}},
        {"M7: semitones become fifths", kChromatic, Labels::FromC, "M7P2", {2, 9, 4, 11, 6, 1, 8, 3, 10, 5, 0, 7}},
        {"M5's inversion is M7", kChromatic, Labels::Given, "M5I0", {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5}},
        {"M7's inversion, level E", kChromatic, Labels::Given, "m7ie", {11, 4, 9, 2, 7, 0, 5, 10, 3, 8, 1, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto label = ParseFormLabel(c.label);
        ASSERT_TRUE(label);
        EXPECT_EQ(Form(c.row, *label, c.labels), c.form);
    }
}

TEST(TwelveToneRows, EveryLabelReadsBackAndTheFortyEightSitInTheMatrix)
{
    for (int kind = 0; kind < 8; ++kind)
        for (int32_t level = 0; level < 12; ++level) {
            const FormLabel label{static_cast<FormKind>(kind), level};
            EXPECT_EQ(ParseFormLabel(LabelText(label)), label) << LabelText(label);
        }
    for (const char* bad : {"", "P", "P12", "Q3", "RI", "M5", "M6P1", "P05", "P-1", "PT0"})
        EXPECT_FALSE(ParseFormLabel(bad)) << bad;

    // The matrix of the component, of the notes as they sound: row r is the P
    // form on column 0's r-th class, read back to front its R form.
    const TRowMatrix m = RowMatrix(kOp33a);
    for (const Labels labels : {Labels::Given, Labels::FromC}) {
        const int32_t origin = labels == Labels::Given ? kOp33a[0] : 0;
        const std::vector<LabelledForm> forms = Forms(kOp33a, labels);
        ASSERT_EQ(forms.size(), 48u);
        for (const LabelledForm& f : forms) {
            SCOPED_TRACE(LabelText(f.label));
            EXPECT_EQ(f.classes, Form(kOp33a, f.label, labels));
            PitchClassRow forward = f.classes;
            if (f.label.kind == FormKind::R || f.label.kind == FormKind::RI)
                std::reverse(forward.begin(), forward.end());
            const bool isP = f.label.kind == FormKind::P || f.label.kind == FormKind::R;
            const int32_t start = (origin + f.label.level) % 12;
            std::size_t line = 0; // the row (P) or column (I) that begins on `start`
            while (line < 12 && (isP ? m[line][0] : m[0][line]) != start)
                ++line;
            ASSERT_LT(line, 12u);
            for (std::size_t c = 0; c < 12; ++c)
                EXPECT_EQ(forward[c], isP ? m[line][c] : m[c][line]);
        }
    }
}

// The one labelled matrix that rsd matrix prints and the workbench shows:
// each of the 48 labels on its sides names the form its line sounds, read
// the way the label's side reads it, and each label stands once.
TEST(TwelveToneRows, TheLabelledMatrixNamesTheFormEachLineSounds)
{
    for (const PitchClassRow& row : {kOp33a, kLyricSuite, kOp28, kChromatic})
        for (const Labels labels : {Labels::Given, Labels::FromC}) {
            SCOPED_TRACE(LabelText({FormKind::P, row[0]}) + (labels == Labels::Given ? " given" : " from C"));
            const LabelledMatrix m = LabelMatrix(row, labels);
            EXPECT_EQ(m.cells, MatrixOf(row));
            std::set<std::string> seen;
            for (const LabelledForm& f : Forms(row, labels)) {
                SCOPED_TRACE(LabelText(f.label));
                const auto cells = CellsOfForm(m, f.label);
                ASSERT_TRUE(cells);
                for (std::size_t i = 0; i < 12; ++i) {
                    const auto [r, c] = (*cells)[i];
                    EXPECT_EQ(m.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)], f.classes[i]);
                }
                seen.insert(LabelText(f.label));
            }
            for (std::size_t i = 0; i < 12; ++i)
                for (const FormLabel l : {m.left[i], m.right[i], m.top[i], m.bottom[i]})
                    seen.erase(LabelText(l));
            EXPECT_TRUE(seen.empty()) << "labels on no side: " << seen.size();
            // P0 is the first row under Given; under FromC it begins on C.
            EXPECT_EQ(m.left[0].level, labels == Labels::Given ? 0 : row[0]);
        }
    EXPECT_FALSE(CellsOfForm(LabelMatrix(kOp33a, Labels::Given), {FormKind::M5, 0})) << "not in the matrix";
}

TEST(TwelveToneRows, TheTableHoldsForteSetClasses)
{
    const std::span<const SetClass> table = SetClasses();
    ASSERT_EQ(table.size(), 208u);
    std::map<std::size_t, int> perCardinality;
    std::map<std::string, SetClass> byName;
    std::set<PitchClassSet> primeForms;
    for (const SetClass& c : table) {
        ++perCardinality[static_cast<std::size_t>(c.primeForm.Size())];
        EXPECT_TRUE(byName.emplace(c.name, c).second) << c.name << " twice";
        EXPECT_TRUE(primeForms.insert(c.primeForm).second) << c.name << " is another's class";
        EXPECT_EQ(PrimeForm(c.primeForm), c.primeForm) << c.name << " as Forte's rule packs it";
        EXPECT_EQ(c.name.substr(0, c.name.find('-')), std::to_string(c.primeForm.Size())) << c.name;
    }
    EXPECT_EQ(perCardinality, (std::map<std::size_t, int>{{3, 12}, {4, 29}, {5, 38}, {6, 50}, {7, 38}, {8, 29}, {9, 12}}));

    // Every set of 3 to 9 classes has its class in the table.
    for (int32_t mask = 0; mask < 4096; ++mask) {
        std::vector<int32_t> set;
        for (int32_t c = 0; c < 12; ++c)
            if (mask & (1 << c))
                set.push_back(c);
        const auto found = SetClassOf(set);
        EXPECT_EQ(found.has_value(), set.size() >= 3 && set.size() <= 9) << mask;
    }

    // Z-related classes, and only they, share their intervals; the
    // complement of n-k is (12-n)-k, or for a hexachord its Z partner.
    std::map<std::pair<int32_t, std::array<int32_t, 6>>, std::vector<std::string>> byIntervals;
    for (const SetClass& c : table)
        byIntervals[{c.primeForm.Size(), IntervalVector(c.primeForm)}].push_back(std::string(c.name));
    for (const auto& [key, names] : byIntervals) {
        for (const std::string& name : names)
            EXPECT_EQ(names.size() == 2, name.find('Z') != std::string::npos) << name;
    }
    for (const SetClass& c : table) {
        std::vector<int32_t> complement;
        for (int32_t pc = 0; pc < 12; ++pc)
            if (std::find(c.primeForm.begin(), c.primeForm.end(), pc) == c.primeForm.end())
                complement.push_back(pc);
        const auto other = SetClassOf(complement);
        if (!other)
            continue;
        const std::string number(c.name.substr(c.name.rfind(c.name.find('Z') != std::string::npos ? 'Z' : '-') + 1));
        if (c.primeForm.Size() != 6)
            EXPECT_EQ(other->name, std::to_string(12 - c.primeForm.Size()) + std::string(c.name.substr(c.name.find('-'))))
                << c.name;
        else if (c.name.find('Z') == std::string::npos)
            EXPECT_EQ(other->name, c.name);
        else
            EXPECT_EQ(IntervalVector(other->primeForm), IntervalVector(c.primeForm)) << c.name;
    }

    // Classes every textbook names.
    const std::pair<const char*, std::vector<int32_t>> known[] = {
        {"3-11", {0, 3, 7}},           {"3-12", {0, 4, 8}},
        {"4-Z15", {0, 1, 4, 6}},       {"4-Z29", {0, 1, 3, 7}},
        {"4-28", {0, 3, 6, 9}},        {"5-20", {0, 1, 3, 7, 8}}, // Rahn's rule: 0 1 5 6 8
        {"5-35", {0, 2, 4, 7, 9}},     {"6-1", {0, 1, 2, 3, 4, 5}},
        {"6-Z44", {0, 1, 2, 5, 6, 9}}, {"6-20", {0, 1, 4, 5, 8, 9}},
        {"6-35", {0, 2, 4, 6, 8, 10}}, {"6-32", {0, 2, 4, 5, 7, 9}},
        {"7-35", {0, 1, 3, 5, 6, 8, 10}}, {"8-28", {0, 1, 3, 4, 6, 7, 9, 10}},
        {"9-12", {0, 1, 2, 4, 5, 6, 8, 9, 10}},
    };
    for (const auto& [name, primeForm] : known) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byName.contains(name));
        EXPECT_EQ(byName.at(name).primeForm.Classes(), primeForm);
    }
    // Found from any transposition or inversion: a D minor triad, B-A-C-H.
    EXPECT_EQ(SetClassOf(std::vector<int32_t>{2, 5, 9})->name, "3-11");
    EXPECT_EQ(SetClassOf(std::vector<int32_t>{10, 9, 0, 11})->name, "4-1");
    EXPECT_EQ(PrimeForm(std::vector<int32_t>{5, 6, 10, 11, 13}), (std::vector<int32_t>{0, 1, 3, 7, 8}));
}

TEST(TwelveToneRows, TextbookRowsAnalyseAsPublished)
{
    struct Case {
        const char* name;
        PitchClassRow row;
        bool allInterval;
        int32_t distinctForms;
        std::vector<std::string> equalToRow, combinatorial;
        bool semi, all;
        std::string trichord, tetrachord; // the class all are of, if derived
        std::vector<std::string> hexachords;
    };
    const Case cases[] = {
        {"Schoenberg op. 33a", kOp33a, false, 48, {"P0"}, {"I5", "R0"}, true, false, "", "", {"6-5", "6-5"}},
        {"Berg, Lyric Suite", kLyricSuite, true, 24, {"P0", "R6"}, {"P6", "I5", "R0", "RI11"}, false, true, "", "",
         {"6-32", "6-32"}},
        {"Webern op. 24", kOp24, false, 48, {"P0"},
         {"P2", "P6", "P10", "I1", "I5", "I9", "R0", "R4", "R8", "RI3", "RI7", "RI11"}, false, true, "3-3", "", {"6-20", "6-20"}},
        {"Webern op. 28", kOp28, false, 24, {"P0", "RI9"}, {"I9", "R0"}, true, false, "", "4-1", {"6-5", "6-5"}},
        {"the chromatic scale", kChromatic, false, 24, {"P0", "RI11"}, {"P6", "I11", "R0", "RI5"}, false, true, "3-1",
         "4-1", {"6-1", "6-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowAnalysis a = Analyse(c.row, Labels::Given);
        EXPECT_EQ(a.allInterval, c.allInterval);
        EXPECT_EQ(a.distinctForms, c.distinctForms);
        EXPECT_EQ(Texts(a.formsEqualToRow), c.equalToRow);
        EXPECT_EQ(Texts(a.combinatorialForms), c.combinatorial);
        EXPECT_EQ(a.semiCombinatorial, c.semi);
        EXPECT_EQ(a.allCombinatorial, c.all);
        EXPECT_EQ(a.derivedFromTrichords, !c.trichord.empty());
        EXPECT_EQ(a.derivedFromTetrachords, !c.tetrachord.empty());
        ASSERT_EQ(a.trichords.size(), 4u);
        ASSERT_EQ(a.tetrachords.size(), 3u);
        ASSERT_EQ(a.hexachords.size(), 2u);
        if (!c.trichord.empty()) {
            EXPECT_EQ(a.trichords[3].setClass.name, c.trichord);
        }
        if (!c.tetrachord.empty()) {
            EXPECT_EQ(a.tetrachords[2].setClass.name, c.tetrachord);
        }
        EXPECT_EQ(a.hexachords[0].setClass.name, c.hexachords[0]);
        EXPECT_EQ(a.hexachords[1].setClass.name, c.hexachords[1]);
        EXPECT_EQ(a.hexachords[1].start, 6);
        EXPECT_EQ(a.hexachords[1].classes, PitchClassSet::Of(std::span(c.row).last(6)));
    }

    // The intervals of the Lyric Suite's row, each once.
    EXPECT_EQ(Analyse(kLyricSuite, Labels::Given).intervals,
              (std::array<int32_t, 11>{11, 8, 9, 10, 7, 6, 5, 2, 3, 4, 1}));
    // Labelled from C, the same forms under their other numbers: op. 33a on Bb.
    EXPECT_EQ(Texts(Analyse(kOp33a, Labels::FromC).combinatorialForms), (std::vector<std::string>{"I3", "R10"}));
    EXPECT_EQ(Texts(Analyse(kOp33a, Labels::FromC).formsEqualToRow), (std::vector<std::string>{"P10"}));
}

namespace {

// A phrase of these classes in octave 4, each note `ms` long; -1 a rest.
void Fill(TMidiArray& m, const std::vector<int32_t>& classes, int32_t ms)
{
    m.SetHigh(static_cast<int32_t>(classes.size()) - 1);
    for (int32_t i = 0; i < m.Slots(); ++i) {
        const int32_t c = classes[static_cast<std::size_t>(i)];
        m.Pitches[i] = c < 0 ? 0 : PitchOfNote(60 + c);
        m.Durations[i] = ms;
        m.Velocities[i] = c < 0 ? 0 : 90;
    }
}

} // namespace

TEST(TwelveToneRows, TheComponentFindsARowInAScoreFile)
{
    char folder[] = "/tmp/rsd-row-finding-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string midi = std::string(folder) + "/piece.mid", dump = std::string(folder) + "/piece.tnd";
    TMidiArray row(nullptr), piece(nullptr);
    Fill(row, {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4}, 400);
    // A free note, P0, I5 elided with RI5 on their A, in quarters at 120.
    std::vector<int32_t> classes{7, -1, 10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4,
                                 3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9, 11, 5, 6, 10, 0, 7, 4, 2, 1, 8, 3};
    Fill(piece, classes, 500);
    TMidiFileOptions options;
    options.Meta.Tempo = 500000;
    piece.SaveToMidiFile(midi, options);
    piece.SaveToFile(dump);
    for (const std::string& file : {midi, dump}) {
        SCOPED_TRACE(file);
        const std::vector<TRowStatement> found = FindRowInScore(row, file);
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].Forms, std::vector<std::string>{"P0"});
        EXPECT_EQ((std::vector<int32_t>{found[0].Part, found[0].Voice, found[0].FirstBar, found[0].LastBar}),
                  (std::vector<int32_t>{1, 1, 1, 4}));
        EXPECT_EQ(found[0].FirstBeat, "3");
        EXPECT_EQ(found[0].LastBeat, "2");
        ASSERT_EQ(found[0].Notes.size(), 12u);
        EXPECT_EQ(found[0].Notes.front().Note, 2) << "the rest is no note";
        EXPECT_EQ(found[0].Notes.back().Order, 12);
        EXPECT_EQ(found[1].Forms, std::vector<std::string>{"I5"});
        EXPECT_EQ(found[2].Forms, std::vector<std::string>{"RI5"});
        EXPECT_EQ(found[2].ElidedWith, 1);
        EXPECT_EQ(found[2].SharedNotes, 1);
        EXPECT_EQ(found[2].Notes.front().Note, found[1].Notes.back().Note);
        TRowFindOptions fromC;
        fromC.Labels = TRowLabels::FromC;
        EXPECT_EQ(FindRowInScore(row, file, fromC).at(0).Forms, std::vector<std::string>{"P10"});
    }
    Fill(row, {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 2}, 400);
    EXPECT_THROW(FindRowInScore(row, midi), ENotARow);
    Fill(row, {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4}, 400);
    EXPECT_THROW(FindRowInScore(row, std::string(folder) + "/piece.wav"), platform::EFileFormatError);
    EXPECT_THROW(FindRowInScore(row, std::string(folder) + "/missing.mid"), platform::EInOutError);
    std::filesystem::remove_all(folder);
}
