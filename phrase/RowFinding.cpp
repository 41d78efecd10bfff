#include "phrase/RowFinding.h"

#include "formats/Files.h"
#include "formats/Formats.h"
#include "phrase/PhraseScore.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "score/RowsInScore.h"

namespace {

score::Score ReadScoreFile(const std::string& name)
{
    const formats::Format* format = formats::FormatOfName(name);
    if (format && format->readScore) {
        formats::FileSource in(name);
        return format->readScore(in, nullptr);
    }
    if (format && format->id == formats::FormatId::Dump) {
        TMidiArray phrase(nullptr);
        phrase.LoadFromFile(name);
        return phrase::ScoreOfPhrase(phrase);
    }
    std::vector<const formats::Format*> kinds = formats::ScoreReaders();
    kinds.push_back(&formats::FormatOf(formats::FormatId::Dump));
    formats::FailLoad(formats::Quoted(name), "it is no score: a score is a " + formats::ExtensionsText(kinds) + " file");
}

} // namespace

std::vector<TRowStatement> FindRowInScore(const TMidiArray& Row, const std::string& ScoreFile,
                                          const TRowFindOptions& Options)
{
    std::vector<int32_t> sounding;
    for (int32_t i = 0; i < Row.Slots(); ++i)
        if (Row.Pitches[i] > 0)
            sounding.push_back(theory::NoteOfPitch(Row.Pitches[i]));
    const theory::PitchClassRow row = theory::RowOf(sounding);
    const score::Score piece = ReadScoreFile(ScoreFile);
    const score::ScoreFindings found = score::FindRow(piece, row, {Options.Labels, Options.Multiplied, Options.Across});
    const score::Timeline timeline(piece);
    std::vector<TRowStatement> out;
    for (const theory::Statement& s : found.findings.statements) {
        TRowStatement t;
        for (const theory::FormLabel& l : s.forms)
            t.Forms.push_back(theory::LabelText(l));
        t.Part = s.part + 1;
        t.Voice = s.voice < 0 ? 0 : s.voice + 1;
        const auto& first = found.notes[static_cast<std::size_t>(s.notes.front().note)];
        const auto& last = found.notes[static_cast<std::size_t>(s.notes.back().note)];
        const score::BarPosition a = timeline.PositionOf(first.onset), b = timeline.PositionOf(last.onset);
        t.FirstBar = a.bar;
        t.FirstBeat = score::BeatText(a.Beat());
        t.LastBar = b.bar;
        t.LastBeat = score::BeatText(b.Beat());
        for (const theory::StatementNote& n : s.notes) {
            const auto& note = found.notes[static_cast<std::size_t>(n.note)];
            t.Notes.push_back({note.part + 1, note.voice + 1, note.number, n.position + 1});
        }
        t.ElidedWith = s.elidedWith;
        t.SharedNotes = s.sharedNotes;
        out.push_back(std::move(t));
    }
    return out;
}
