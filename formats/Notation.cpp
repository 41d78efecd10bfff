// A phrase as a score: the phrase's score, written by the score writers.

#include "formats/Notation.h"

#include "formats/PhraseScore.h"
#include "platform/FileIO.h"
#include "score/Timeline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace formats {
namespace {

// Treble down to A3, bass up to E4: two ledger lines either way.
constexpr int32_t kLowestTreble = 57, kHighestBass = 64, kMiddleC = 60;

struct PhraseScore {
    score::Score score;
    NotationSummary summary;
};

// The phrase's score, refused (before any byte is written) as Notation.h
// says.
PhraseScore Make(const PhraseView& phrase, const NotationOptions& options)
{
    const theory::TimeSignature time = options.time;
    if (time.beats < 1 || time.beats > 64 || time.unit < 1 || time.unit > 32 || (time.unit & (time.unit - 1)) != 0)
        throw std::invalid_argument("the time signature must have 1 to 64 beats of a unit 1, 2, 4, 8, 16 or 32");
    if (options.beat != 0 && (options.beat < theory::kMinBeat || options.beat > theory::kMaxBeat))
        throw std::invalid_argument("the beat must be " + std::to_string(theory::kMinBeat) + " to " +
                                    std::to_string(theory::kMaxBeat) + " ms, not " + std::to_string(options.beat));
    score::QuantizeOptions quantize;
    quantize.beat = options.beat;
    quantize.signature = time;
    score::QuantizeReport report;
    PhraseScore made{NotatedScore(phrase, quantize, &report), {}};
    score::Score& s = made.score;
    s.title = options.title;

    const score::Timeline timeline(s);
    made.summary.beat = static_cast<int32_t>(std::lround(report.beat));
    made.summary.bars = timeline.BarCount();
    made.summary.maxErrorMs = report.largestMove;
    if (made.summary.bars > kMaxBars)
        throw platform::EFileFormatError("The phrase lasts " + std::to_string(made.summary.bars) +
                                         " bars; a score holds " + std::to_string(kMaxBars) + " at most");
    return made;
}

template <typename Writer>
NotationSummary Write(const PhraseView& phrase, const NotationOptions& options, ByteSink& out, Writer write)
{
    const PhraseScore made = Make(phrase, options);
    write(made.score, ScoreWriteOptions{options.spelling}, out);
    return made.summary;
}

} // namespace

score::Score NotatedScore(const PhraseView& phrase, const score::QuantizeOptions& options, score::QuantizeReport* report)
{
    score::Score s = ScoreOfPhrase(phrase, options, report);
    // Both sides of the staves' range: a grand staff, split at middle C.
    int32_t lowest = 127, highest = 0;
    for (const score::Voice& v : s.parts.front().voices)
        for (const score::Event& e : v.events)
            for (const score::Note& n : e.notes) {
                lowest = std::min(lowest, n.key);
                highest = std::max(highest, n.key);
            }
    if (lowest < kLowestTreble && highest > kHighestBass) {
        score::Part& part = s.parts.front();
        part.staves = 2;
        for (score::Voice& v : part.voices)
            for (score::Event& e : v.events)
                if (!e.IsRest())
                    e.staff = e.notes.front().key >= kMiddleC ? 1 : 2;
    }
    return s;
}

NotationSummary LayOutNotation(const PhraseView& phrase, const NotationOptions& options)
{
    return Make(phrase, options).summary;
}

NotationSummary WriteMusicXml(const PhraseView& phrase, const NotationOptions& options, ByteSink& out)
{
    return Write(phrase, options, out, WriteMusicXmlScore);
}

NotationSummary WriteLilyPond(const PhraseView& phrase, const NotationOptions& options, ByteSink& out)
{
    return Write(phrase, options, out, WriteLilyPondScore);
}

} // namespace formats
