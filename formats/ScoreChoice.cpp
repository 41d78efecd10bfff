#include "formats/ScoreChoice.h"

#include "formats/MidiScore.h"
#include "formats/PhraseScore.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace formats {
namespace {

std::string Counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The notes of each event that are struck, not tied on from the event
// before: for each event in order, how many.
template <class Each> void ForStruck(const score::Voice& voice, Each each)
{
    std::multiset<int32_t> tied; // keys the last event ties on
    for (const score::Event& e : voice.events) {
        if (e.IsGrace()) {
            each(e, static_cast<int64_t>(e.notes.size()));
            continue;
        }
        int64_t struck = 0;
        std::multiset<int32_t> next;
        for (const score::Note& n : e.notes) {
            if (const auto it = tied.find(n.key); it != tied.end())
                tied.erase(it);
            else
                ++struck;
            if (n.tieToNext)
                next.insert(n.key);
        }
        tied = std::move(next);
        each(e, struck);
    }
}

bool HasNotes(const score::Part& part)
{
    for (const score::Voice& v : part.voices)
        for (const score::Event& e : v.events)
            if (!e.IsRest())
                return true;
    return false;
}

int64_t NotesOfPart(const score::Part& part)
{
    int64_t n = 0;
    for (const score::Voice& v : part.voices)
        n += NotesOf(v);
    return n;
}

std::string PartsText(std::size_t n) { return Counted(static_cast<int64_t>(n), "part", "parts"); }

} // namespace

score::Score ReadScoreOf(ByteSource& in, const Format& format, bool asPlayed, std::string* read)
{
    if (format.id == FormatId::MidiFile && asPlayed) {
        MidiScoreImport report;
        score::Score s = ReadMidiScore(in, &report, MidiScoreOptions{true});
        if (read)
            *read = report.Summary();
        return s;
    }
    if (!format.readScore)
        FailLoad(in, "a " + std::string(format.name) + " file holds no score to read");
    return format.readScore(in, read);
}

int64_t NotesOf(const score::Voice& voice)
{
    int64_t n = 0;
    ForStruck(voice, [&](const score::Event&, int64_t struck) { n += struck; });
    return n;
}

score::Score Chosen(score::Score score, const VoiceChoice& choice, const std::string& described,
                    ScoreChoice* report)
{
    ScoreChoice counts;
    const auto parts = score.parts.size();
    if (choice.part < 0 || static_cast<std::size_t>(choice.part) > parts)
        FailLoad(described, "it has " + PartsText(parts) + ", and no part " + std::to_string(choice.part));
    std::vector<score::Part> kept;
    for (std::size_t p = 0; p < parts; ++p) {
        score::Part& part = score.parts[p];
        if (choice.part != 0 && static_cast<std::size_t>(choice.part) != p + 1) {
            if (HasNotes(part)) {
                ++counts.PartsLeftOut;
                counts.NotesLeftOut += NotesOfPart(part);
            }
            continue;
        }
        if (choice.voice != 0 && static_cast<std::size_t>(choice.voice) > part.voices.size()) {
            if (choice.part != 0)
                FailLoad(described, "its part " + std::to_string(p + 1) + " has " +
                                        Counted(static_cast<int64_t>(part.voices.size()), "voice", "voices") +
                                        ", and no voice " + std::to_string(choice.voice));
            if (HasNotes(part)) {
                ++counts.PartsLeftOut;
                counts.NotesLeftOut += NotesOfPart(part);
            }
            continue;
        }
        if (choice.voice != 0) {
            for (std::size_t v = 0; v < part.voices.size(); ++v) {
                if (v + 1 == static_cast<std::size_t>(choice.voice))
                    continue;
                if (const int64_t n = NotesOf(part.voices[v]); n > 0) {
                    ++counts.VoicesLeftOut;
                    counts.NotesLeftOut += n;
                }
            }
            score::Voice taken = std::move(part.voices[static_cast<std::size_t>(choice.voice) - 1]);
            part.voices.clear();
            part.voices.push_back(std::move(taken));
        }
        kept.push_back(std::move(part));
    }
    if (kept.empty())
        FailLoad(described, "none of its " + PartsText(parts) + " has a voice " + std::to_string(choice.voice));
    score.parts = std::move(kept);
    if (report) {
        report->PartsLeftOut += counts.PartsLeftOut;
        report->VoicesLeftOut += counts.VoicesLeftOut;
        report->NotesLeftOut += counts.NotesLeftOut;
    }
    return score;
}

PhraseData PhraseOfVoice(const score::Score& score, VoiceChoice choice, MidiImportOptions::ChordNote chord,
                         const std::string& described, ScoreChoice* report)
{
    choice.part = choice.part == 0 ? 1 : choice.part;
    choice.voice = choice.voice == 0 ? 1 : choice.voice;
    ScoreChoice counts;
    const score::Score one = Chosen(score, choice, described, &counts);
    const score::Part& part = one.parts.front();
    ForStruck(part.voices.front(), [&](const score::Event& e, int64_t struck) {
        if (!e.IsGrace() && e.notes.size() > 1 && struck > 0)
            counts.ChordNotesLeftOut += static_cast<int64_t>(e.notes.size()) - 1;
    });
    const score::ChordRule rule =
        chord == MidiImportOptions::ChordNote::Lowest ? score::ChordRule::Lowest : score::ChordRule::Highest;
    PhraseData phrase = PhraseOfLine(score::LineOf(one, 0, 0, rule));

    MidiFileMeta& meta = counts.Meta;
    if (!score.meters.empty())
        meta.TimeSignature = score.meters.front().signature;
    if (!score.keys.empty() && score.keys.front().at == 0)
        meta.KeySignature = KeySignature{score.keys.front().fifths, score.keys.front().minor};
    const double quarters = score.tempi.empty() ? 120 : score.tempi.front().quartersPerMinute;
    meta.Tempo = static_cast<int32_t>(std::lround(std::clamp(60e6 / quarters, 1.0, 16777215.0)));
    meta.Program = part.program;
    meta.TrackName = part.name;
    if (report) {
        report->PartsLeftOut += counts.PartsLeftOut;
        report->VoicesLeftOut += counts.VoicesLeftOut;
        report->NotesLeftOut += counts.NotesLeftOut;
        report->ChordNotesLeftOut += counts.ChordNotesLeftOut;
        report->Meta = counts.Meta;
    }
    return phrase;
}

std::string ScoreChoice::Summary() const
{
    std::string left;
    const auto add = [&](const std::string& part) { left += (left.empty() ? "" : ", ") + part; };
    if (PartsLeftOut > 0)
        add(Counted(PartsLeftOut, "part", "parts"));
    if (VoicesLeftOut > 0)
        add(Counted(VoicesLeftOut, "voice", "voices"));
    if (NotesLeftOut > 0)
        left += (left.empty() ? "" : " ") + std::string("(") + Counted(NotesLeftOut, "note", "notes") + ")";
    if (ChordNotesLeftOut > 0)
        add(Counted(ChordNotesLeftOut, "chord note", "chord notes"));
    std::string line = left.empty() ? "" : "left out " + left;
    if (!Read.empty())
        line += (line.empty() ? "" : "; ") + Read;
    return line;
}

} // namespace formats
