#pragma once
// Phrases with known scores, for the tests of the phrase's score
// (notation_tests) and of rsd export writing the same (rsd_score_files_tests):
// today's table of cases, as LilyPond music bar by bar, and the issue's
// phrases as a musician writes them, what each score must hold and not.

#include "formats/Notation.h"
#include "phrase/TSmallMorvaneClasses.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Note {
    int32_t pitch, duration, velocity;
};

inline void Fill(TMidiArray& m, const std::vector<Note>& notes)
{
    if (notes.size() == 1)
        m.Clear();
    else
        m.SetHigh(static_cast<int32_t>(notes.size()) - 1);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto k = static_cast<int32_t>(i);
        m.Pitches[k] = notes[i].pitch;
        m.Durations[k] = notes[i].duration;
        m.Velocities[k] = notes[i].velocity;
    }
}

// Pitches (component convention: MIDI note + 1) of equal length and loudness.
inline std::vector<Note> NoteLine(const std::vector<int32_t>& pitches, int32_t duration, int32_t velocity = 80)
{
    std::vector<Note> out;
    for (const int32_t p : pitches)
        out.push_back({p, duration, velocity});
    return out;
}

inline std::vector<Note> Demo()
{
    std::vector<Note> out;
    for (int32_t p = 40; p <= 90; ++p)
        out.push_back({p, 10 * p - 250, p + 35});
    return out;
}

// The music of a LilyPond score: its lines between \tempo (or \time) and
// the staff's end, joined, without the layout commands.
inline std::string Music(const std::string& ly)
{
    std::string out;
    std::size_t at = 0;
    while ((at = ly.find('\n', at)) != std::string::npos) {
        const std::size_t end = ly.find('\n', at + 1);
        std::string line = ly.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        at = end;
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        line = line.substr(first);
        if (line[0] == '\\' && line.rfind("\\tuplet", 0) != 0 && line.rfind("\\acciaccatura", 0) != 0)
            continue;
        if (line.find('|') == std::string::npos && line.find("\\bar") == std::string::npos)
            continue;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += (out.empty() ? "" : " ") + line;
    }
    return out;
}

inline formats::NotationOptions At(int32_t beat, formats::SpellingRule spelling = formats::SpellingRule::Sharps,
                           theory::TimeSignature time = {})
{
    formats::NotationOptions o;
    o.beat = beat;
    o.spelling = spelling;
    o.time = time;
    return o;
}

struct Case {
    const char* name;
    std::vector<Note> notes;
    formats::NotationOptions options;
    int32_t beat;      // chosen
    int64_t bars;
    double maxErrorMs;
    const char* music; // the LilyPond staff, bar by bar ("" to skip)
};

inline const std::vector<Case>& Cases()
{
    using R = formats::SpellingRule;
    static const std::vector<Case> cases = {
        {"a row of 500 ms notes: twelve quarters at 120 bpm in three bars",
         NoteLine({61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72}, 500), {}, 500, 3, 0,
         "c'4\\mf cis'4 d'4 dis'4 | e'4 f'4 fis'4 g'4 | gis'4 a'4 ais'4 b'4 \\bar \"|.\""},
        {"the demo phrase, 150 to 650 ms, on a grand staff", Demo(), {}, 500, 11, 40, ""},
        {"rests are rests", {{61, 500, 80}, {0, 500, 0}, {65, 250, 80}, {0, 250, 0}, {68, 500, 80}}, At(500), 500,
         1, 0, "c'4\\mf r4 e'8 r8 g'4 \\bar \"|.\""},
        {"a triplet figure, then a quarter",
         {{61, 167, 80}, {63, 167, 80}, {65, 166, 80}, {66, 500, 80}, {68, 1000, 80}}, At(500), 500, 1, 2.0 / 3,
         "\\tuplet 3/2 { c'8\\mf d'8 e'8 } f'4 g'2 \\bar \"|.\""},
        {"notes crossing bar lines are tied", NoteLine({61, 63, 65}, 1500), At(500), 500, 3, 0,
         "c'2.\\mf d'4~ | d'2 e'2~ | e'4 r4 r2 \\bar \"|.\""},
        {"sixteenths fill a beat, rests the bar", NoteLine({61, 63, 65, 66}, 125), At(500), 500, 1, 0,
         "c'16\\mf d'16 e'16 f'16 r4 r2 \\bar \"|.\""},
        {"in 3/4", NoteLine({61, 63, 65, 66}, 500), At(500, R::Sharps, {3, 4}), 500, 2, 0,
         "c'4\\mf d'4 e'4 | f'4 r2 \\bar \"|.\""},
        {"a chromatic line up and down, with sharps",
         NoteLine({61, 62, 63, 64, 65, 66, 65, 64, 63, 62, 61}, 500), At(500, R::Sharps), 500, 3, 0,
         "c'4\\mf cis'4 d'4 dis'4 | e'4 f'4 e'4 dis'4 | d'4 cis'4 c'4 r4 \\bar \"|.\""},
        {"a chromatic line up and down, with flats",
         NoteLine({61, 62, 63, 64, 65, 66, 65, 64, 63, 62, 61}, 500), At(500, R::Flats), 500, 3, 0,
         "c'4\\mf des'4 d'4 es'4 | e'4 f'4 e'4 es'4 | d'4 des'4 c'4 r4 \\bar \"|.\""},
        {"a chromatic line up and down, spelled by direction",
         NoteLine({61, 62, 63, 64, 65, 66, 65, 64, 63, 62, 61}, 500), At(500, R::ByDirection), 500, 3, 0,
         "c'4\\mf cis'4 d'4 dis'4 | e'4 f'4 e'4 es'4 | d'4 des'4 c'4 r4 \\bar \"|.\""},
        {"onsets off the grid move to it", NoteLine({61, 63, 65, 66}, 510), At(500), 500, 1, 30,
         "c'4\\mf d'4 e'4 f'4 \\bar \"|.\""},
        {"notes too short for the grid are grace notes of the note they lead into",
         {{61, 10, 80}, {63, 10, 80}, {65, 980, 80}}, At(500), 500, 1, 20,
         "\\acciaccatura { c'16 d'16 } e'2\\mf r2 \\bar \"|.\""},
    };
    return cases;
}

struct IssueCase {
    const char* name;
    std::vector<Note> notes;
    formats::NotationOptions options;
    std::vector<std::string> has, hasNot; // in the LilyPond text
    int32_t dynamics;                     // marks in the MusicXML; -1 to skip
};

inline const std::vector<IssueCase>& IssueCases()
{
    using R = formats::SpellingRule;
    std::vector<Note> accents;
    for (int32_t i = 0; i < 16; ++i)
        accents.push_back({61 + i % 5, 250, i % 4 == 0 ? 105 : i % 2 == 0 ? 95 : 80});
    std::vector<Note> jig;
    for (int32_t i = 0; i < 12; ++i)
        jig.push_back({68 + (i * 5) % 12, i % 2 == 0 ? 400 : 200, 80});
    static const std::vector<IssueCase> cases = {
        {"a row at octave 7: under an octave line, not on ledger lines",
         NoteLine({97, 104, 99, 106, 101, 108, 98, 103, 100, 107, 102, 105}, 500), At(500), {"\\ottava #"}, {}, 1},
        {"accents at 105/95/80: one dynamic, accents on the louder notes", accents, At(500), {"->"}, {}, 1},
        {"6/8: the tempo on the dotted quarter, no half note across the beat", jig, At(400, R::Sharps, {6, 8}),
         {"\\time 6/8", "\\tempo 4. = 100"}, {"\\tempo 4 =", "2 ", "2~"}, 1},
        {"by direction: D flat then E flat, never D flat then D sharp", NoteLine({63, 62, 64, 63}, 500),
         At(500, R::ByDirection), {"des'4 es'4"}, {"dis'"}, 1},
        {"flats when asked", NoteLine({62, 64, 67}, 500), At(500, R::Flats), {"des'4\\mf es'4 ges'4"}, {"is'"}, 1},
        {"the demo phrase: a grand staff, a dynamic where the level holds", Demo(), {}, {"\\new PianoStaff"}, {},
         -1},
    };
    return cases;
}

} // namespace testing_support
