#include "phrase/PhraseScore.h"

#include <new>

namespace phrase {

score::Score ScoreOfPhrase(const TMidiArray& m, const score::QuantizeOptions& options,
                           score::QuantizeReport* report)
{
    return formats::ScoreOfPhrase(ViewOf(m), options, report);
}

void TakeLine(TMidiArray& m, std::span<const score::TimedNote> line) { TakeIn(m, formats::PhraseOfLine(line)); }

void TakeScore(TMidiEnsemble& e, const score::Score& s, const score::LineOptions& options)
{
    std::vector<score::Line> lines;
    std::vector<formats::PhraseData> phrases;
    try {
        lines = score::LinesOf(s, options);
        phrases.reserve(lines.size());
        for (const score::Line& line : lines)
            phrases.push_back(formats::PhraseOfLine(line.notes));
    } catch (const std::bad_alloc&) {
        throw EPhraseTooLong("not enough memory for the lines of a score");
    }
    e.Clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const score::Part& part = s.parts[static_cast<std::size_t>(lines[i].part)];
        TMidiArray& line = e.AddLine();
        TakeIn(line, std::move(phrases[i]));
        line.Name = part.name;
        line.SetChannel(part.channel);
        line.SetVoice(part.program);
    }
}

} // namespace phrase
