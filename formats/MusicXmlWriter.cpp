// MusicXML 4.0, partwise, from the layout (ScoreLayout.h). A tick of the
// layout is one division, so durations go out as they are; each note is one
// line, and nothing is written that a reader would take as given.

#include "formats/ScoreLayout.h"
#include "formats/ScoreWriters.h"
#include "formats/TextOut.h"

#include <array>
#include <cmath>
#include <string>

namespace formats {
namespace {

using namespace layout;

constexpr std::string_view kBeamNames[] = {"", "begin", "continue", "end", "forward hook", "backward hook"};
constexpr std::string_view kSteps = "CDEFGAB";

// Each mark's <sound dynamics>: MusicXML's scale puts 100 at velocity 90.
// Formatted once, not at each of the marks, which can be one a note.
const std::array<std::string, kMarks.size()>& SoundDynamics()
{
    static const std::array<std::string, kMarks.size()> texts = [] {
        std::array<std::string, kMarks.size()> t;
        for (std::size_t m = 0; m < kMarks.size(); ++m)
            t[m] = Decimal(kMarks[m].velocity * 100.0 / 90.0, 2);
        return t;
    }();
    return texts;
}

struct PartWriter {
    TextOut& out;
    const ScoreLayout& layout;
    const score::Part& part;
    bool first; // the first part carries the tempo marks
    bool grand; // more than one staff: notes name theirs
    std::vector<int32_t> ottava; // the octave line each staff is under

    void Staff(int32_t staff)
    {
        if (grand)
            out << "<staff>" << staff << "</staff>";
    }

    void Clef(int32_t staff, layout::Clef clef, bool numbered)
    {
        out << (numbered ? "<clef number=\"" : "<clef") ;
        if (numbered)
            out << staff << "\">";
        else
            out << ">";
        out << (clef == layout::Clef::Treble ? "<sign>G</sign><line>2</line></clef>" : "<sign>F</sign><line>4</line></clef>");
    }

    void Tempo(const TempoMark& t)
    {
        out << "      <direction placement=\"above\"><direction-type><metronome><beat-unit>"
            << kTypeNames[static_cast<std::size_t>(t.beatType)] << "</beat-unit>"
            // A mark in whole beats, as a musician writes it; the sound's
            // tempo is exact.
            << (t.beatDots > 0 ? "<beat-unit-dot/>" : "") << "<per-minute>"
            << std::max<int64_t>(1, std::llround(t.perMinute))
            << "</per-minute></metronome></direction-type>";
        Staff(1);
        out << "<sound tempo=\"" << Decimal(t.quartersPerMinute, 4) << "\"/></direction>\n";
    }

    void Marks(const Piece& p, int32_t staff)
    {
        if (p.dynamic >= 0 || p.dynamicText) {
            out << "      <direction placement=\"below\"><direction-type><dynamics>";
            if (p.dynamicText) {
                const std::string& mark = *p.dynamicText;
                static constexpr std::string_view kKnown[] = {
                    "p", "pp", "ppp", "pppp", "ppppp", "pppppp", "f", "ff", "fff", "ffff", "fffff", "ffffff",
                    "mp", "mf", "sf", "sfp", "sfpp", "fp", "rf", "rfz", "sfz", "sffz", "fz", "n", "pf", "sfzp"};
                bool known = false;
                for (std::string_view k : kKnown)
                    known = known || k == mark;
                if (known)
                    out << "<" << mark << "/>";
                else
                    out << "<other-dynamics>" << XmlText(mark) << "</other-dynamics>";
                out << "</dynamics></direction-type>";
                Staff(staff);
                out << "</direction>\n";
            } else {
                const Mark& m = kMarks[static_cast<std::size_t>(p.dynamic)];
                out << "<" << m.name << "/></dynamics></direction-type>";
                Staff(staff);
                out << "<sound dynamics=\"" << SoundDynamics()[static_cast<std::size_t>(p.dynamic)] << "\"/></direction>\n";
            }
        }
        if (p.clef) {
            out << "      <attributes>";
            Clef(staff, *p.clef, grand);
            out << "</attributes>\n";
        }
        if (p.ottavaStart != 0) {
            const int32_t size = p.ottavaStart == 1 || p.ottavaStart == -1 ? 8 : 15;
            out << "      <direction><direction-type><octave-shift type=\"" << (p.ottavaStart > 0 ? "down" : "up")
                << "\" size=\"" << size << "\"/></direction-type>";
            Staff(staff);
            out << "</direction>\n";
            ottava[static_cast<std::size_t>(staff - 1)] = size;
        }
    }

    void Note(const Bar& bar, const Lane& lane, const Piece& p)
    {
        Marks(p, lane.staff);
        // Words go with the voice and staff of the note they stand over.
        if (p.words)
            for (const std::string& text : *p.words) {
                out << "      <direction placement=\"above\"><direction-type><words>" << XmlText(text)
                    << "</words></direction-type><voice>" << int64_t{lane.number} << "</voice>";
                Staff(lane.staff);
                out << "</direction>\n";
            }
        const int32_t count = p.rest ? 1 : p.noteCount;
        for (int32_t n = 0; n < count; ++n) {
            const WrittenNote* w = p.rest ? nullptr : &bar.notes[static_cast<std::size_t>(p.firstNote + n)];
            // The longest a note's element comes to is well below this: every
            // part of it is a literal or a number.
            TextOut::Run put(out, 1024);
            put.Put("      <note>");
            if (p.grace) {
                if (p.graceSlash)
                    put.Put("<grace slash=\"yes\"/>");
                else
                    put.Put("<grace/>");
            }
            if (n > 0)
                put.Put("<chord/>");
            if (p.measureRest) {
                put.Put("<rest measure=\"yes\"/>");
            } else if (p.rest) {
                put.Put("<rest/>");
            } else {
                put.Put("<pitch><step>");
                put.Put(kSteps.substr(static_cast<std::size_t>(w->step), 1));
                put.Put("</step>");
                if (w->alter != 0) {
                    put.Put("<alter>");
                    put.Put(int64_t{w->alter});
                    put.Put("</alter>");
                }
                put.Put("<octave>");
                put.Put(int64_t{w->octave});
                put.Put("</octave></pitch>");
            }
            if (!p.grace) {
                put.Put("<duration>");
                put.Put(p.ticks);
                put.Put("</duration>");
            }
            if (w && w->tieStop)
                put.Put("<tie type=\"stop\"/>");
            if (w && w->tieStart)
                put.Put("<tie type=\"start\"/>");
            put.Put("<voice>");
            put.Put(int64_t{lane.number});
            put.Put("</voice>");
            if (!p.measureRest) {
                put.Put("<type>");
                put.Put(kTypeNames[static_cast<std::size_t>(p.type)]);
                put.Put("</type>");
                for (int32_t d = 0; d < p.dots; ++d)
                    put.Put("<dot/>");
            }
            if (w && w->accidental != WrittenNote::kNone) {
                if (w->cautionary)
                    put.Put("<accidental cautionary=\"yes\">");
                else
                    put.Put("<accidental>");
                put.Put(AccidentalName(w->accidental));
                put.Put("</accidental>");
            }
            if (p.tupletActual > 0) {
                put.Put("<time-modification><actual-notes>");
                put.Put(int64_t{p.tupletActual});
                put.Put("</actual-notes><normal-notes>");
                put.Put(int64_t{p.tupletNormal});
                put.Put("</normal-notes></time-modification>");
            }
            if (grand) {
                put.Put("<staff>");
                put.Put(int64_t{lane.staff});
                put.Put("</staff>");
            }
            if (n == 0)
                for (int32_t level = 0; level < kMaxBeams && p.beams[static_cast<std::size_t>(level)] != Beam::None;
                     ++level) {
                    put.Put("<beam number=\"");
                    put.Put(int64_t{level + 1});
                    put.Put("\">");
                    put.Put(kBeamNames[static_cast<std::size_t>(p.beams[static_cast<std::size_t>(level)])]);
                    put.Put("</beam>");
                }
            const bool tied = w && (w->tieStop || w->tieStart);
            const bool tuplet = n == 0 && (p.tupletStart || p.tupletStop);
            const bool accent = n == 0 && p.accent;
            if (tied || tuplet || accent) {
                put.Put("<notations>");
                if (w && w->tieStop)
                    put.Put("<tied type=\"stop\"/>");
                if (w && w->tieStart)
                    put.Put("<tied type=\"start\"/>");
                if (n == 0 && p.tupletStart)
                    put.Put("<tuplet type=\"start\"/>");
                if (n == 0 && p.tupletStop)
                    put.Put("<tuplet type=\"stop\"/>");
                if (accent)
                    put.Put("<articulations><accent/></articulations>");
                put.Put("</notations>");
            }
            put.Put("</note>\n");
        }
        if (p.ottavaStop) {
            int32_t& size = ottava[static_cast<std::size_t>(lane.staff - 1)];
            out << "      <direction><direction-type><octave-shift type=\"stop\" size=\"" << (size == 0 ? 8 : size)
                << "\"/></direction-type>";
            Staff(lane.staff);
            out << "</direction>\n";
            size = 0;
        }
    }

    void Measure(const Bar& bar, int32_t index, const PartSetup& setup)
    {
        out << "    <measure number=\"" << bar.number << (bar.pickup ? "\" implicit=\"yes\">\n" : "\">\n");
        if (index == 0 || bar.newSignature || bar.newKey) {
            out << "      <attributes>";
            if (index == 0)
                out << "<divisions>" << layout.TicksPerWhole() / 4 << "</divisions>";
            if (bar.newKey)
                out << "<key><fifths>" << bar.newKey->fifths << "</fifths><mode>"
                    << (bar.newKey->minor ? "minor" : "major") << "</mode></key>";
            else if (index == 0)
                out << "<key><fifths>0</fifths></key>";
            if (bar.newSignature)
                out << "<time><beats>" << bar.signature.beats << "</beats><beat-type>" << bar.signature.unit
                    << "</beat-type></time>";
            if (index == 0) {
                if (grand)
                    out << "<staves>" << static_cast<int64_t>(setup.clefs.size()) << "</staves>";
                for (std::size_t s = 0; s < setup.clefs.size(); ++s)
                    Clef(static_cast<int32_t>(s) + 1, setup.clefs[s], grand);
            }
            out << "</attributes>\n";
        }
        std::size_t tempo = 0;
        for (std::size_t l = 0; l < bar.lanes.size(); ++l) {
            const Lane& lane = bar.lanes[l];
            if (l > 0)
                out << "      <backup><duration>" << bar.length << "</duration></backup>\n";
            for (const Piece& p : lane.pieces) {
                while (first && l == 0 && tempo < bar.tempi.size() && bar.tempi[tempo].at <= p.start)
                    Tempo(bar.tempi[tempo++]);
                Note(bar, lane, p);
            }
            while (first && l == 0 && tempo < bar.tempi.size())
                Tempo(bar.tempi[tempo++]);
        }
        if (bar.last)
            out << "      <barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n";
        out << "    </measure>\n";
    }
};

} // namespace

void WriteMusicXmlScore(const score::Score& given, const ScoreWriteOptions& options, ByteSink& sink)
{
    score::Score empty;
    if (given.parts.empty()) { // a part of rests: MusicXML holds at least one
        empty = given;
        empty.parts.emplace_back();
        empty.parts.back().voices.emplace_back();
    }
    const score::Score& score = given.parts.empty() ? empty : given;
    ScoreLayout layout(score, options); // refused before the first byte
    TextOut out(sink);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
           "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
           "<score-partwise version=\"4.0\">\n";
    if (!score.title.empty())
        out << "  <work><work-title>" << XmlText(score.title) << "</work-title></work>\n";
    out << "  <identification>";
    if (!score.composer.empty())
        out << "<creator type=\"composer\">" << XmlText(score.composer) << "</creator>";
    out << "<encoding><software>rsd</software></encoding></identification>\n  <part-list>\n";
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const score::Part& part = score.parts[p];
        // Appended, not "P" + ...: GCC 12 sees a false overlap in that (-Wrestrict).
        std::string id = "P";
        id += std::to_string(p + 1);
        const std::string name = XmlText(part.name);
        out << "    <score-part id=\"" << id << "\"><part-name>" << name << "</part-name><score-instrument id=\"" << id
            << "-I1\"><instrument-name>" << name << "</instrument-name></score-instrument><midi-instrument id=\""
            << id << "-I1\"><midi-channel>" << part.channel + 1 << "</midi-channel><midi-program>"
            << part.program + 1 << "</midi-program></midi-instrument></score-part>\n";
    }
    out << "  </part-list>\n";
    Bar bar;
    for (std::size_t p = 0; p < score.parts.size(); ++p) {
        const PartSetup& setup = layout.Setup(p);
        PartWriter writer{out, layout, score.parts[p], p == 0, setup.clefs.size() > 1,
                          std::vector<int32_t>(setup.clefs.size(), 0)};
        out << "  <part id=\"P" << static_cast<int64_t>(p + 1) << "\">\n";
        for (int32_t b = 0; b < layout.BarCount(); ++b) {
            layout.LayOut(p, b, bar);
            writer.Measure(bar, b, setup);
        }
        out << "  </part>\n";
    }
    out << "</score-partwise>\n";
    out.Finish();
}

} // namespace formats
