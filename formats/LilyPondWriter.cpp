// LilyPond text from the layout (ScoreLayout.h): a staff for each staff of
// each part, a voice for each voice written on it, bar checks at every bar.
// LilyPond beams and places accidentals by the metre itself; the layout
// gives it the values, ties, tuplets, clefs, octave lines and marks.

#include "formats/ScoreLayout.h"
#include "formats/ScoreWriters.h"
#include "formats/TextOut.h"

#include <charconv>
#include <cmath>
#include <numeric>
#include <string>

namespace formats {
namespace {

using namespace layout;

// Turns a laid-out score into LilyPond source one part at a time. WriteLilyPondScore makes a
// PartWriter for each part, refills one Bar from the layout for each index in rising order, and
// hands it to PartWriter::Bar. The layout goes bar by bar while LilyPond wants a voice in one
// piece, so each bar's text is appended to a separate string for each lane. Finish then wraps
// those strings in Staff and Voice blocks and sends them out, so a part's whole text is held in
// memory until its last bar is done.
void Put(std::string& s, int64_t v)
{
    // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
    // room and its error code is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    s.append(digits, static_cast<std::size_t>(end - digits));
}

void Pitch(std::string& s, const WrittenNote& w)
{
    static constexpr char kLetters[] = "cdefgab";
    s += kLetters[w.step];
    const bool vowel = w.step == 2 || w.step == 5; // e and a take "s", not "es"
    // Step 2 lowered once gives "es" and step 6 lowered once gives "bes". An alteration outside -2
    // to 2 adds nothing.
    switch (w.alter) {
    case -2: s += vowel ? "ses" : "eses"; break;
    case -1: s += vowel ? "s" : "es"; break;
    case 1: s += "is"; break;
    case 2: s += "isis"; break;
    default: break;
    }
    // Octave 3 is LilyPond's unmarked one. Octave 5 gives two quotes and octave 1 two commas; at
    // most one of these loops runs.
    for (int32_t o = 3; o < w.octave; ++o)
        s += '\'';
    for (int32_t o = w.octave; o < 3; ++o)
        s += ',';
}

// A length as one value where it is one ("4", "2."), or else in whole
// notes as LilyPond multiplies one ("1*5/8").
void Length(std::string& s, int64_t ticks, int64_t perWhole)
{
    // Reduced to lowest terms, so the tests below see the simplest fraction. With 1920 ticks to a
    // whole, 480 becomes 1/4 and 1200 becomes 5/8.
    const int64_t g = std::gcd(ticks, perWhole);
    const int64_t num = ticks / g, den = perWhole / g;
    const bool binary = (den & (den - 1)) == 0;
    if (binary && num == 1 && den <= 128) {
        Put(s, den);
        return;
    }
    // A dotted value is three halves of its plain one, so 3/4 is written from half the denominator
    // as "2." and 3/2 as "1.".
    if (binary && num == 3 && den >= 2 && den <= 256) {
        Put(s, den / 2);
        s += '.';
        return;
    }
    // What is left is a multiple of a whole note: 5/8 gives "1*5/8", and two wholes give "1*2"
    // with no divisor.
    s += '1';
    if (ticks != perWhole) {
        s += '*';
        Put(s, ticks / g);
        if (perWhole / g != 1) {
            s += '/';
            Put(s, perWhole / g);
        }
    }
}

// The tonic LilyPond names a key by.
std::string_view Tonic(int32_t fifths, bool minor)
{
    static constexpr std::string_view kMajor[] = {"ces", "ges", "des", "as", "es",  "bes", "f",  "c",
                                                  "g",   "d",   "a",   "e",  "b",   "fis", "cis"};
    static constexpr std::string_view kMinor[] = {"as", "es", "bes", "f",   "c",   "g",   "d",  "a",
                                                  "e",  "b",  "fis", "cis", "gis", "dis", "ais"};
    // Moves -7..7 to the index 0..14, holding values beyond at the ends. Three flats give index 4:
    // "es" in major, "c" in minor.
    const auto i = static_cast<std::size_t>(std::clamp(fifths, -7, 7) + 7);
    return minor ? kMinor[i] : kMajor[i];
}

// Matches the whole mark exactly and returns the table's own text, which outlives the argument. An
// empty result tells Piece_ to print the mark as words instead.
std::string_view DynamicCommand(std::string_view mark)
{
    static constexpr std::string_view kKnown[] = {"ppppp", "pppp", "ppp", "pp", "p",   "mp",  "mf", "f",
                                                  "ff",    "fff",  "ffff", "fffff", "fp", "sf", "sff", "sp",
                                                  "spp",   "sfz",  "rfz", "n"};
    for (std::string_view k : kKnown)
        if (k == mark)
            return k;
    return {};
}

// Gathers one part's text. Bar must be called with indices from 0 upwards, since index 0 writes
// the opening clefs and each call appends, and Finish comes after the last. The layout is held by
// reference and must outlive the writer.
class PartWriter {
public:
    PartWriter(const ScoreLayout& layout, std::size_t part, bool first)
        : layout_(layout), setup_(layout.Setup(part)), first_(first)
    {
        lanes_.resize(setup_.lanes.size());
        for (std::size_t l = 0; l < lanes_.size(); ++l)
            lanes_[l].shift = 0;
    }

    // Adds one bar to every lane of the part, either its pieces or a silent filler of the same
    // length, so that the part's voices stay in step.
    void Bar(const layout::Bar& bar, int32_t index)
    {
        const int64_t perWhole = layout_.TicksPerWhole();
        std::vector<bool> written(lanes_.size(), false);
        // Staves are numbered from 1, hence the extra slot. The count is of lanes in this bar, not
        // of all lanes the part has.
        std::vector<int32_t> voicesOnStaff(setup_.clefs.size() + 1, 0);
        for (const Lane& lane : bar.lanes)
            ++voicesOnStaff[static_cast<std::size_t>(lane.staff)];
        for (const Lane& lane : bar.lanes) {
            const auto l = static_cast<std::size_t>(lane.number - 1);
            written[l] = true;
            LaneText& text = lanes_[l];
            std::string& s = text.music;
            s += "      ";
            // Clef, key, metre and pickup length are written from the staff's primary lane, so
            // that two voices on one staff do not both state them here.
            if (lane.primary) {
                // This is the opening clef; later changes come with the piece they stand before,
                // in Piece_.
                if (index == 0) {
                    s += "\\clef ";
                    s += setup_.clefs[static_cast<std::size_t>(lane.staff - 1)] == Clef::Treble ? "treble " : "bass ";
                }
                // C major from the start is LilyPond's own key.
                if (bar.newKey && (index > 0 || bar.newKey->fifths != 0 || bar.newKey->minor)) {
                    s += "\\key ";
                    s += Tonic(bar.newKey->fifths, bar.newKey->minor);
                    s += bar.newKey->minor ? " \\minor " : " \\major ";
                }
                if (bar.newSignature) {
                    s += "\\time ";
                    Put(s, bar.signature.beats);
                    s += '/';
                    Put(s, bar.signature.unit);
                    s += ' ';
                }
                if (bar.pickup) {
                    s += "\\partial ";
                    Length(s, bar.length, perWhole);
                    s += ' ';
                }
            }
            // Stems apart only where a second voice is written.
            const int32_t direction = voicesOnStaff[static_cast<std::size_t>(lane.staff)] > 1
                                          ? OrderOnStaff(lane)
                                          : 0;
            // The command stays in force until another replaces it, so it is written on a change
            // alone. A second lane gets \voiceTwo when it shares the staff, then \oneVoice in the
            // first bar it has to itself.
            if (direction != text.direction) {
                static constexpr std::string_view kDirections[] = {"\\oneVoice ", "\\voiceOne ", "\\voiceTwo ",
                                                                   "\\voiceThree ", "\\voiceFour "};
                // Index 0 is a lane alone on its staff; a fifth voice or later shares the setting
                // of the fourth.
                s += kDirections[static_cast<std::size_t>(std::min(direction, 4))];
                text.direction = direction;
            }
            // Counts the marks already written. The opening line and the loop over pieces share
            // it, so no mark appears twice.
            std::size_t tempo = 0;
            // A tempo holds for the whole score, so a single lane carries the marks: the primary
            // one on staff 1 of the first part.
            const bool tempi = first_ && lane.primary && lane.staff == 1;
            if (index == 0) {
                // What the staff begins with on a line of its own, its music
                // after it a bar a line.
                while (tempi && tempo < bar.tempi.size() && bar.tempi[tempo].at <= bar.start)
                    Tempo(s, bar.tempi[tempo++]);
                while (!s.empty() && s.back() == ' ')
                    s.pop_back();
                if (s.size() > 6 && s.compare(s.size() - 6, 6, "      ") != 0)
                    s += "\n      ";
            }
            for (std::size_t k = 0; k < lane.pieces.size(); ++k) {
                const Piece& p = lane.pieces[k];
                // A mark that falls inside a piece waits for the next piece to start, as a command
                // cannot stand in the middle of a note.
                while (tempi && tempo < bar.tempi.size() && bar.tempi[tempo].at <= p.start)
                    Tempo(s, bar.tempi[tempo++]);
                Piece_(s, bar, lane, k);
            }
            // The bar check makes LilyPond warn when a bar's lengths do not add up; the final bar
            // line takes its place in the last bar.
            s += bar.last ? "\\bar \"|.\"\n" : "|\n";
        }
        // A voice not written in a bar waits through it unseen.
        for (std::size_t l = 0; l < lanes_.size(); ++l)
            if (!written[l]) {
                std::string& s = lanes_[l].music;
                s += "      ";
                if (bar.pickup) {
                    s += "\\partial ";
                    Length(s, bar.length, perWhole);
                    s += ' ';
                }
                // A spacer takes time but prints nothing: "s1" for a bar of 4/4, "s1*5/8" for one
                // of 5/8.
                s += 's';
                Length(s, bar.length, perWhole);
                s += bar.last ? " \\bar \"|.\"\n" : " |\n";
            }
    }

    void Finish(TextOut& out, const score::Part& part, std::size_t index)
    {
        const std::size_t staves = setup_.clefs.size();
        const std::string name = LilyPondString(part.name);
        const std::string id = "P" + std::to_string(index + 1);
        // Several staves are braced together and the name goes on the group; a single staff bears
        // the name itself, so it is printed once either way.
        if (staves > 1) {
            out << "    \\new PianoStaff ";
            if (!name.empty())
                out << "\\with { instrumentName = \"" << name << "\" } ";
            out << "<<\n";
        }
        for (std::size_t s = 1; s <= staves; ++s) {
            out << "    \\new Staff = \"" << id << "S" << static_cast<int64_t>(s) << "\" ";
            if (staves == 1 && !name.empty())
                out << "\\with { instrumentName = \"" << name << "\" } ";
            out << "<<\n";
            // The voice number is the lane's place in the part, not on its staff, so names stay
            // distinct: the first voice of staff 2 may be "P1V3".
            for (std::size_t l = 0; l < setup_.lanes.size(); ++l) {
                if (setup_.lanes[l].staff != static_cast<int32_t>(s))
                    continue;
                out << "    \\new Voice = \"" << id << "V" << static_cast<int64_t>(l + 1)
                    << "\" {\n      \\accidentalStyle modern-cautionary\n"
                    << lanes_[l].music << "    }\n";
            }
            out << "    >>\n";
        }
        if (staves > 1)
            out << "    >>\n";
    }

private:
    struct LaneText {
        std::string music;
        // The voice setting last written. 0 matches LilyPond's own start, so a lane alone on its
        // staff writes no command.
        int32_t direction = 0;
        int32_t shift = 0;
    };

    // The lane's rank among the part's lanes on its staff, from 1. It looks at the whole part
    // rather than one bar, so a lane keeps its rank while another is silent. With lanes 1 and 2 on
    // staff 1 and lanes 3 and 4 on staff 2, lane 4 ranks 2.
    int32_t OrderOnStaff(const Lane& lane) const
    {
        int32_t order = 0;
        for (const auto& l : setup_.lanes)
            if (l.staff == lane.staff && l.number <= lane.number)
                ++order;
        return order;
    }

    static void Tempo(std::string& s, const TempoMark& t)
    {
        s += "\\tempo ";
        s += kLilyLengths[static_cast<std::size_t>(t.beatType)];
        if (t.beatDots > 0)
            s += '.';
        s += " = ";
        // Written as a whole number: 119.6 becomes 120, and anything that would round to 0 becomes
        // 1.
        Put(s, std::max<int64_t>(1, std::llround(t.perMinute)));
        s += ' ';
    }

    // The written value, not the sounding length: inside a tuplet the enclosing \tuplet does the
    // scaling.
    void Duration(std::string& s, const Piece& p) const
    {
        s += kLilyLengths[static_cast<std::size_t>(p.type)];
        for (int32_t d = 0; d < p.dots; ++d)
            s += '.';
    }

    // Writes pitches without their length, which LilyPond wants after the closing bracket. A
    // single note's tie is left to Piece_.
    void Notes(std::string& s, const layout::Bar& bar, const Piece& p) const
    {
        if (p.noteCount == 1) {
            Pitch(s, bar.notes[static_cast<std::size_t>(p.firstNote)]);
            return;
        }
        // Ties go inside the chord when some notes lack one, as in "<c'~ e' g'~>". When all are
        // tied none is marked here, and Piece_ adds one tie after the length.
        bool all = true;
        for (int32_t n = 0; n < p.noteCount; ++n)
            all = all && bar.notes[static_cast<std::size_t>(p.firstNote + n)].tieStart;
        s += '<';
        for (int32_t n = 0; n < p.noteCount; ++n) {
            const WrittenNote& w = bar.notes[static_cast<std::size_t>(p.firstNote + n)];
            if (n > 0)
                s += ' ';
            Pitch(s, w);
            if (w.tieStart && !all)
                s += '~';
        }
        s += '>';
    }

    // The order of output matters: clef, octave line and tuplet opening go before the note, while
    // dynamics, accent, words and tie attach to it and must follow its length.
    void Piece_(std::string& s, const layout::Bar& bar, const Lane& lane, std::size_t k)
    {
        const Piece& p = lane.pieces[k];
        if (p.clef) {
            s += *p.clef == Clef::Treble ? "\\clef treble " : "\\clef bass ";
        }
        if (p.ottavaStart != 0) {
            s += "\\ottava #";
            Put(s, p.ottavaStart);
            s += ' ';
        }
        if (p.grace) {
            // Neighbouring grace pieces share one pair of braces. A run is judged within this
            // bar's pieces, so its braces close before the bar check, and its first piece decides
            // on the slash.
            const bool firstGrace = k == 0 || !lane.pieces[k - 1].grace;
            const bool lastGrace = k + 1 >= lane.pieces.size() || !lane.pieces[k + 1].grace;
            if (firstGrace)
                s += p.graceSlash ? "\\acciaccatura { " : "\\grace { ";
            Notes(s, bar, p);
            Duration(s, p);
            Words(s, p);
            s += lastGrace ? " } " : " ";
            return;
        }
        // "\tuplet 3/2 {" plays three in the time of two. The brace stays open over the following
        // pieces until one with tupletStop.
        if (p.tupletStart) {
            s += "\\tuplet ";
            Put(s, p.tupletActual);
            s += '/';
            Put(s, p.tupletNormal);
            s += " { ";
        }
        // A third voice's rests and on are not shown: LilyPond cannot place
        // more than two rests at one moment.
        const bool hidden = OrderOnStaff(lane) > 2;
        if (p.measureRest) {
            // A pickup bar's rest is an ordinary one: LilyPond counts no
            // whole-bar rest in a part of a bar.
            s += hidden ? 's' : bar.pickup ? 'r' : 'R';
            // Built from ticks, as a whole bar need not be a single note value: 5/8 gives
            // "R1*5/8".
            Length(s, p.ticks, layout_.TicksPerWhole());
        } else if (p.rest) {
            s += hidden ? 's' : 'r';
            Duration(s, p);
        } else {
            Notes(s, bar, p);
            Duration(s, p);
        }
        // An indexed mark takes precedence over free text. Free text becomes a command where
        // LilyPond has one in the table, and otherwise italic words below the staff.
        if (p.dynamic >= 0) {
            s += '\\';
            s += kMarks[static_cast<std::size_t>(p.dynamic)].name;
        } else if (p.dynamicText) {
            const std::string_view command = DynamicCommand(*p.dynamicText);
            if (!command.empty()) {
                s += '\\';
                s += command;
            } else {
                s += "_\\markup { \\italic \"";
                s += LilyPondString(*p.dynamicText);
                s += "\" }";
            }
        }
        if (p.accent)
            s += "->";
        Words(s, p);
        // A chord whose notes all go on ties as a whole; one of which some
        // do has its ties on those notes (in Notes).
        bool all = p.noteCount > 0;
        // Starting from noteCount > 0 keeps a rest, which has no notes to test, from getting a
        // tie.
        for (int32_t n = 0; n < p.noteCount; ++n)
            all = all && bar.notes[static_cast<std::size_t>(p.firstNote + n)].tieStart;
        if (all)
            s += '~';
        // The brace closes after the tie and marks, which would otherwise no longer follow their
        // note.
        s += p.tupletStop ? " } " : " ";
        // Ends the octave line after this piece, so the piece itself is still under it.
        if (p.ottavaStop)
            s += "\\ottava #0 ";
    }

    static void Words(std::string& s, const Piece& p)
    {
        if (p.words)
            for (const std::string& text : *p.words) {
                s += "^\\markup { \"";
                s += LilyPondString(text);
                s += "\" }";
            }
    }

    const ScoreLayout& layout_;
    const PartSetup& setup_;
    bool first_;
    // Entry l belongs to setup_.lanes[l] and to the lane numbered l + 1.
    std::vector<LaneText> lanes_;
};

} // namespace

void WriteLilyPondScore(const score::Score& given, const ScoreWriteOptions& options, ByteSink& sink)
{
    score::Score empty;
    const score::Score* score = &given;
    // The copy keeps the title and composer. It lives in the outer scope because the score pointer
    // is used to the end of the function.
    if (given.parts.empty()) { // one staff of rests, as LilyPond needs some music
        empty = given;
        empty.parts.emplace_back();
        empty.parts.back().voices.emplace_back();
        score = &empty;
    }
    ScoreLayout layout(*score, options); // refused before the first byte
    TextOut out(sink);
    out << "\\version \"2.24.0\"\n\\header {\n";
    if (!score->title.empty())
        out << "  title = \"" << LilyPondString(score->title) << "\"\n";
    if (!score->composer.empty())
        out << "  composer = \"" << LilyPondString(score->composer) << "\"\n";
    // Everything between this "<<" and the ">>" at the end sounds together, which is what sets the
    // parts one above another.
    out << "  tagline = ##f\n}\n\\score {\n  <<\n";
    Bar bar;
    for (std::size_t p = 0; p < score->parts.size(); ++p) {
        PartWriter writer(layout, p, p == 0);
        // Each part runs through the same number of bars, so all of them end together.
        for (int32_t b = 0; b < layout.BarCount(); ++b) {
            layout.LayOut(p, b, bar);
            writer.Bar(bar, b);
        }
        // Written before the next part begins, so the text of one part at a time is kept.
        writer.Finish(out, score->parts[p], p);
    }
    out << "  >>\n  \\layout { }\n}\n";
    out.Finish();
}

} // namespace formats
