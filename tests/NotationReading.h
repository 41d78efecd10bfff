#pragma once
// Reading our scores back in tests: the notes a MusicXML file strikes, and
// the notes a MIDI file (from a notation program) sounds, both as note
// number and onset in quarter notes.

#include "phrase/TSmallMorvaneClasses.h"

#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <string>
#include <vector>

namespace testing_support {

struct StruckNote {
    int32_t note = 0;
    double onset = 0; // quarter notes from the start
    std::string accidental; // as shown; "(natural)" when cautionary
    bool grace = false;
    bool operator<(const StruckNote& o) const { return onset < o.onset || (onset == o.onset && note < o.note); }
};

struct ReadScore {
    std::vector<StruckNote> notes; // in time order
    std::vector<std::string> dynamics; // in order
    std::vector<std::string> clefs;    // "G", "F"
    int32_t measures = 0;
    std::string error; // the XML reader's, if it failed
};

inline int32_t StepOf(const QString& step)
{
    static const char steps[] = "C D EF G A B";
    return static_cast<int32_t>(std::string(steps).find(step.toStdString()));
}

// The struck notes of a partwise score: tied continuations, rests and
// hidden notes left out.
inline ReadScore ReadMusicXml(const std::string& text)
{
    ReadScore score;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    double divisions = 1, measureStart = 0, at = 0, measureLength = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == u"measure") {
            ++score.measures;
            measureStart += measureLength;
            at = measureStart;
            measureLength = 0;
        } else if (name == u"divisions") {
            divisions = xml.readElementText().toDouble();
        } else if (name == u"sign") {
            score.clefs.push_back(xml.readElementText().toStdString());
        } else if (name == u"dynamics") {
            xml.readNextStartElement();
            score.dynamics.push_back(xml.name().toString().toStdString());
        } else if (name == u"backup") {
            xml.readNextStartElement();
            at -= xml.readElementText().toDouble() / divisions;
        } else if (name == u"note") {
            const bool hidden = xml.attributes().value("print-object") == u"no";
            bool rest = false, tieStop = false, grace = false;
            QString step, accidental;
            int32_t alter = 0, octave = 0;
            double duration = 0;
            while (!(xml.isEndElement() && xml.name() == u"note") && !xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement())
                    continue;
                const auto n = xml.name();
                if (n == u"rest")
                    rest = true;
                else if (n == u"grace")
                    grace = true;
                else if (n == u"step")
                    step = xml.readElementText();
                else if (n == u"alter")
                    alter = xml.readElementText().toInt();
                else if (n == u"octave")
                    octave = xml.readElementText().toInt();
                else if (n == u"duration")
                    duration = xml.readElementText().toDouble() / divisions;
                else if (n == u"tie" && xml.attributes().value("type") == u"stop")
                    tieStop = true;
                else if (n == u"accidental") {
                    const bool cautionary = xml.attributes().value("cautionary") == u"yes";
                    accidental = xml.readElementText();
                    if (cautionary)
                        accidental = "(" + accidental + ")";
                }
            }
            if (!rest && !hidden && !tieStop)
                score.notes.push_back({12 * (octave + 1) + StepOf(step) + alter, at, accidental.toStdString(), grace});
            at += duration;
            measureLength = std::max(measureLength, at - measureStart);
        }
    }
    if (xml.hasError())
        score.error = xml.errorString().toStdString();
    std::stable_sort(score.notes.begin(), score.notes.end());
    return score;
}

// The notes of a phrase loaded from a MIDI file, with onsets in quarter
// notes of `beatMs`.
inline std::vector<StruckNote> SoundedNotes(const TMidiArray& m, double beatMs)
{
    std::vector<StruckNote> out;
    int64_t t = 0;
    for (int32_t i = 0; i < m.Slots(); ++i) {
        if (m.Pitches[i] > 0)
            out.push_back({m.Pitches[i] - 1, static_cast<double>(t) / beatMs, ""});
        t += m.Durations[i];
    }
    return out;
}

} // namespace testing_support
