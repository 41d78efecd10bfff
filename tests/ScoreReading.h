#pragma once
// Scores built by hand for the writers' tests, and MusicXML read back as a
// reader sees it: every note with its onset and duration in quarters, what
// it shows, and each measure's voices checked to fill it; and what a score
// or a MusicXML file sounds, to compare.

#include "score/Score.h"

#include <QString>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

inline score::Event Chord(score::Fraction onset, score::Fraction duration, std::vector<int32_t> keys,
                          int32_t velocity = 80, int32_t staff = 1)
{
    score::Event e;
    e.onset = onset;
    e.duration = duration;
    e.staff = staff;
    for (int32_t k : keys) {
        score::Note n;
        n.key = k;
        n.velocity = velocity;
        e.notes.push_back(n);
    }
    return e;
}

// One voice of notes one after another, keys (-1 a rest) and durations.
struct Line {
    std::vector<int32_t> keys;
    std::vector<score::Fraction> durations; // one for all, or one each
    std::vector<int32_t> velocities = {};   // none for all 80, one for all, or one each
};

inline score::Voice VoiceOf(const Line& line, score::Fraction from = 0, int32_t staff = 1)
{
    score::Voice v;
    score::Fraction t = from;
    for (std::size_t i = 0; i < line.keys.size(); ++i) {
        const score::Fraction d = line.durations.size() == 1 ? line.durations[0] : line.durations[i];
        const int32_t velocity = line.velocities.empty()      ? 80
                                 : line.velocities.size() == 1 ? line.velocities[0]
                                                              : line.velocities[i];
        if (line.keys[i] >= 0)
            v.events.push_back(Chord(t, d, {line.keys[i]}, velocity, staff));
        t += d;
    }
    return v;
}

inline score::Fraction EndOf(const score::Voice& v)
{
    return v.events.empty() ? score::Fraction(0) : v.events.back().End();
}

// A score of one part from a line, in a metre and at a tempo.
inline score::Score ScoreOf(const Line& line, theory::TimeSignature metre = {}, double quartersPerMinute = 120,
                            std::optional<int32_t> fifths = std::nullopt)
{
    score::Score s;
    s.meters.push_back({0, metre});
    s.tempi.push_back({0, quartersPerMinute});
    if (fifths)
        s.keys.push_back({0, *fifths, false});
    score::Part p;
    p.name = "Line";
    p.voices.push_back(VoiceOf(line));
    s.end = EndOf(p.voices[0]);
    s.parts.push_back(p);
    return s;
}

struct XmlNote {
    int32_t part = 0, measure = 0; // from 0, in order
    double onset = 0, duration = 0; // quarters from the start of the part
    int32_t key = -1;               // -1: a rest
    int32_t voice = 1, staff = 1;
    bool grace = false, tieStart = false, tieStop = false, accent = false, measureRest = false;
    std::string type, accidental; // accidental "(natural)" when cautionary
    int32_t dots = 0, actual = 1, normal = 1;
    bool tupletStart = false, tupletStop = false;
    std::vector<std::string> beams;
};

struct XmlMark {
    int32_t part = 0;
    double at = 0; // quarters
    std::string what; // "6/8", "fifths 1", "clef F", "8va", "8va stop", "mf", "tempo 4.=60 (90)"
    bool operator==(const XmlMark&) const = default;
};

struct XmlScore {
    std::vector<std::string> parts; // their names
    std::vector<int32_t> measures;  // of each part
    std::vector<XmlNote> notes;
    std::vector<XmlMark> marks;
    std::string error;        // the XML reader's, if the file is not well formed
    std::vector<std::string> faults; // measures whose voices do not fill them, notes whose values disagree

    std::vector<XmlNote> Struck(int32_t part = 0) const // sounding notes, without tied continuations
    {
        std::vector<XmlNote> out;
        for (const XmlNote& n : notes)
            if (n.part == part && n.key >= 0 && !n.tieStop)
                out.push_back(n);
        return out;
    }
    std::vector<std::string> Marks(const std::string& prefix, int32_t part = 0) const
    {
        std::vector<std::string> out;
        for (const XmlMark& m : marks)
            if (m.part == part && m.what.rfind(prefix, 0) == 0)
                out.push_back(m.what);
        return out;
    }
};

inline int32_t StepIndex(const QString& step)
{
    static const std::string steps = "C D EF G A B";
    return static_cast<int32_t>(steps.find(step.toStdString()));
}

inline double TypeQuarters(const std::string& type)
{
    static const std::map<std::string, double> kTypes = {
        {"breve", 8},   {"whole", 4},     {"half", 2},      {"quarter", 1},       {"eighth", 0.5},
        {"16th", 0.25}, {"32nd", 0.125}, {"64th", 0.0625}, {"128th", 0.03125}};
    const auto it = kTypes.find(type);
    return it == kTypes.end() ? 0 : it->second;
}

inline std::string Number(double v)
{
    std::string s = std::to_string(v);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

inline XmlScore ReadXml(const std::string& text)
{
    XmlScore score;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    double divisions = 1, measureStart = 0, at = 0, measureLength = 0, lastOnset = 0;
    int32_t part = -1, measure = -1;
    std::map<int32_t, double> voiceTime; // in the measure
    const auto closeMeasure = [&] {
        if (measure < 0)
            return;
        for (const auto& [voice, t] : voiceTime)
            if (std::abs(t - measureLength) > 1e-9)
                score.faults.push_back("part " + std::to_string(part + 1) + ", measure " + std::to_string(measure + 1) +
                                       ": voice " + std::to_string(voice) + " lasts " + Number(t) + " of " +
                                       Number(measureLength));
        measureStart += measureLength;
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"part-name") {
            score.parts.push_back(xml.readElementText().toStdString());
        } else if (name == u"part") {
            closeMeasure();
            ++part;
            measure = -1;
            measureStart = at = measureLength = 0;
            score.measures.push_back(0);
        } else if (name == u"measure") {
            closeMeasure();
            ++measure;
            ++score.measures.back();
            at = measureStart;
            measureLength = 0;
            voiceTime.clear();
        } else if (name == u"divisions") {
            divisions = xml.readElementText().toDouble();
        } else if (name == u"time") {
            xml.readNextStartElement();
            const QString beats = xml.readElementText();
            xml.readNextStartElement();
            score.marks.push_back({part, at, beats.toStdString() + "/" + xml.readElementText().toStdString()});
        } else if (name == u"fifths") {
            score.marks.push_back({part, at, "fifths " + xml.readElementText().toStdString()});
        } else if (name == u"clef") {
            const std::string number = xml.attributes().value("number").toString().toStdString();
            xml.readNextStartElement();
            score.marks.push_back({part, at, "clef " + xml.readElementText().toStdString() +
                                                 (number.empty() ? "" : " " + number)});
        } else if (name == u"octave-shift") {
            const auto type = xml.attributes().value("type");
            const std::string size = xml.attributes().value("size").toString().toStdString();
            const std::string what = size == "15" ? "15" : "8";
            score.marks.push_back({part, type == u"stop" ? lastOnset : at,
                                   type == u"down" ? what + "va" : type == u"up" ? what + "vb" : what + " stop"});
        } else if (name == u"dynamics") {
            xml.readNextStartElement();
            score.marks.push_back({part, at, xml.name().toString().toStdString()});
        } else if (name == u"metronome") {
            std::string mark = "tempo ";
            while (xml.readNextStartElement()) {
                if (xml.name() == u"beat-unit") {
                    const std::string unit = xml.readElementText().toStdString();
                    mark += unit == "quarter" ? "4" : unit == "eighth" ? "8" : unit == "half" ? "2" : unit;
                } else if (xml.name() == u"beat-unit-dot") {
                    mark += ".";
                    xml.skipCurrentElement();
                } else if (xml.name() == u"per-minute") {
                    mark += "=" + xml.readElementText().toStdString();
                } else {
                    xml.skipCurrentElement();
                }
            }
            score.marks.push_back({part, at, mark});
        } else if (name == u"sound" && xml.attributes().hasAttribute("tempo")) {
            score.marks.push_back({part, at, "sound " + xml.attributes().value("tempo").toString().toStdString()});
        } else if (name == u"backup" || name == u"forward") {
            const bool back = name == u"backup";
            xml.readNextStartElement();
            const double d = xml.readElementText().toDouble() / divisions;
            at += back ? -d : d;
        } else if (name == u"note") {
            XmlNote n;
            n.part = part;
            n.measure = measure;
            bool chord = false;
            QString step;
            int32_t alter = 0, octave = 0;
            while (!(xml.isEndElement() && xml.name() == u"note") && !xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                const auto e = xml.name();
                if (e == u"grace")
                    n.grace = true;
                else if (e == u"chord")
                    chord = true;
                else if (e == u"rest")
                    n.measureRest = xml.attributes().value("measure") == u"yes";
                else if (e == u"step")
                    step = xml.readElementText();
                else if (e == u"alter")
                    alter = xml.readElementText().toInt();
                else if (e == u"octave")
                    octave = xml.readElementText().toInt();
                else if (e == u"duration")
                    n.duration = xml.readElementText().toDouble() / divisions;
                else if (e == u"tie")
                    (xml.attributes().value("type") == u"stop" ? n.tieStop : n.tieStart) = true;
                else if (e == u"voice")
                    n.voice = xml.readElementText().toInt();
                else if (e == u"staff")
                    n.staff = xml.readElementText().toInt();
                else if (e == u"type")
                    n.type = xml.readElementText().toStdString();
                else if (e == u"dot")
                    ++n.dots;
                else if (e == u"accidental") {
                    const bool cautionary = xml.attributes().value("cautionary") == u"yes";
                    n.accidental = xml.readElementText().toStdString();
                    if (cautionary)
                        n.accidental = "(" + n.accidental + ")";
                } else if (e == u"actual-notes")
                    n.actual = xml.readElementText().toInt();
                else if (e == u"normal-notes")
                    n.normal = xml.readElementText().toInt();
                else if (e == u"tuplet")
                    (xml.attributes().value("type") == u"stop" ? n.tupletStop : n.tupletStart) = true;
                else if (e == u"beam")
                    n.beams.push_back(xml.readElementText().toStdString());
                else if (e == u"accent")
                    n.accent = true;
            }
            if (!step.isEmpty())
                n.key = 12 * (octave + 1) + StepIndex(step) + alter;
            if (chord)
                at -= score.notes.empty() ? 0 : score.notes.back().duration;
            n.onset = at;
            if (n.key >= 0)
                lastOnset = at;
            at += n.duration;
            voiceTime[n.voice] = at - measureStart;
            measureLength = std::max(measureLength, at - measureStart);
            // What the note shows says how long it lasts.
            if (!n.measureRest) {
                double dotted = TypeQuarters(n.type), add = dotted / 2;
                for (int32_t d = 0; d < n.dots; ++d, add /= 2)
                    dotted += add;
                const double shown = dotted * n.normal / n.actual;
                if (!n.grace && std::abs(shown - n.duration) > 1e-9)
                    score.faults.push_back("part " + std::to_string(part + 1) + ", measure " +
                                           std::to_string(measure + 1) + ": a " + n.type + " with " +
                                           std::to_string(n.dots) + " dots lasts " + Number(n.duration));
            }
            score.notes.push_back(n);
        }
    }
    closeMeasure();
    if (xml.hasError())
        score.error = xml.errorString().toStdString() + " at line " + std::to_string(xml.lineNumber());
    return score;
}

// What sounds: each note once, ties joined, as (key, onset, length) in
// quarters, in order.
struct Sound {
    int32_t key;
    double onset, length;
    bool operator<(const Sound& o) const // onsets summed in another order agree to a millionth
    {
        const auto at = std::llround(onset * 1e6), other = std::llround(o.onset * 1e6);
        return at != other ? at < other : key != o.key ? key < o.key : length < o.length;
    }
};

inline std::vector<Sound> SoundsOf(const score::Score& s, std::size_t part = 0)
{
    std::vector<Sound> out;
    for (const score::Voice& v : s.parts[part].voices) {
        std::vector<Sound> open;
        for (const score::Event& e : v.events) {
            if (e.IsGrace())
                continue;
            std::vector<Sound> next;
            for (const score::Note& n : e.notes) {
                auto it = std::find_if(open.begin(), open.end(), [&](const Sound& o) {
                    return o.key == n.key && std::abs(o.onset + o.length - 4 * e.onset.ToDouble()) < 1e-9;
                });
                Sound sound{n.key, 4 * e.onset.ToDouble(), 4 * e.duration.ToDouble()};
                if (it != open.end()) {
                    sound.onset = it->onset;
                    sound.length += it->length;
                    open.erase(it);
                }
                (n.tieToNext ? next : out).push_back(sound);
            }
            for (const Sound& o : open)
                out.push_back(o);
            open = next;
        }
        out.insert(out.end(), open.begin(), open.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<Sound> SoundsOf(const XmlScore& x, int32_t part = 0)
{
    std::vector<Sound> out;
    std::vector<std::pair<int32_t, Sound>> open; // by voice
    for (const XmlNote& n : x.notes) {
        if (n.part != part || n.key < 0 || n.grace)
            continue;
        auto it = std::find_if(open.begin(), open.end(), [&](const auto& o) {
            return o.first == n.voice && o.second.key == n.key &&
                   std::abs(o.second.onset + o.second.length - n.onset) < 1e-6;
        });
        Sound sound{n.key, n.onset, n.duration};
        if (n.tieStop && it != open.end()) {
            sound.onset = it->second.onset;
            sound.length += it->second.length;
            open.erase(it);
        }
        if (n.tieStart)
            open.push_back({n.voice, sound});
        else
            out.push_back(sound);
    }
    for (const auto& o : open)
        out.push_back(o.second);
    std::sort(out.begin(), out.end());
    return out;
}

inline void ExpectSameSounds(const std::vector<Sound>& got, const std::vector<Sound>& expected,
                             double within = 1e-6)
{
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(got[i].key, expected[i].key);
        EXPECT_NEAR(got[i].onset, expected[i].onset, within);
        EXPECT_NEAR(got[i].length, expected[i].length, within);
    }
}

} // namespace testing_support
