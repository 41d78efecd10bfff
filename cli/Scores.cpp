#include "cli/Scores.h"

#include "cli/Values.h"
#include "formats/ScoreChoice.h"
#include "phrase/PhraseScore.h"
#include "platform/Quoting.h"
#include "score/Lines.h"
#include "score/Timeline.h"
#include "score/Voicing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace cli {
namespace {

// "G major", "E-flat minor", "no key signature" for C major.
std::string KeyName(const score::KeyChange& k)
{
    static const char* const kMajor[] = {"C-flat", "G-flat", "D-flat", "A-flat", "E-flat", "B-flat", "F", "C",
                                         "G",      "D",      "A",      "E",      "B",      "F-sharp", "C-sharp"};
    static const char* const kMinor[] = {"A-flat", "E-flat", "B-flat", "F", "C", "G", "D", "A",
                                         "E",      "B",      "F-sharp", "C-sharp", "G-sharp", "D-sharp", "A-sharp"};
    const auto i = static_cast<std::size_t>(std::clamp(k.fifths, -7, 7) + 7);
    return std::string(k.minor ? kMinor[i] : kMajor[i]) + (k.minor ? " minor" : " major");
}

// What holds from the start, then each change with the bar it comes in:
// "3/4; 6/8 from bar 5".
template <class Changes, class Text>
std::string ChangesText(const Changes& changes, const score::Timeline& timeline, Text text, const std::string& none)
{
    std::string out;
    for (const auto& c : changes) {
        if (out.empty() && c.at != 0)
            out = none;
        out += out.empty() ? text(c) : "; " + text(c) + " from bar " + std::to_string(timeline.PositionOf(c.at).bar);
    }
    return out.empty() ? none : out;
}

int64_t NotesOf(const score::Part& p)
{
    int64_t n = 0;
    for (const score::Voice& v : p.voices)
        n += formats::NotesOf(v);
    return n;
}

} // namespace

bool ReadsAsScore(const Arguments& a, const formats::Format& in, bool everyPart)
{
    if (!in.readPhrase)
        return true;
    if (!in.readScore)
        return false;
    if (a.part > 0 || a.voice > 0)
        return true;
    if (a.track > 0 || a.channel > 0)
        return false;
    return everyPart;
}

void CheckChoice(const Arguments& a, const formats::Format& in)
{
    if ((a.part > 0 || a.voice > 0) && !in.readScore)
        throw BadOption("--part and --voice choose from a score; a " + std::string(in.name) + " holds one phrase.");
    if ((a.track > 0 || a.channel > 0) && !in.readPhrase)
        throw BadOption("--track and --channel choose the notes of a MIDI file; of a " + std::string(in.name) +
                        " score, --part and --voice choose.");
}

formats::VoiceChoice ChoiceOf(const Arguments& a) { return {a.part, a.voice}; }

score::Score LoadedScore(const Arguments& a, Input& in, bool asPlayed, bool choose, formats::ScoreChoice* report)
{
    formats::ScoreChoice counts;
    formats::ScoreChoice& left = report ? *report : counts;
    score::Score s = formats::ReadScoreOf(in.Source(), in.Format(), asPlayed, &left.Read);
    if (choose)
        s = formats::Chosen(std::move(s), ChoiceOf(a), in.Described(), &left);
    if (!report)
        SayLeftOut(a, left.Summary());
    return s;
}

void SayLeftOut(const Arguments& a, const std::string& what)
{
    if (!what.empty())
        std::fprintf(stderr, "rsd: %s: %s\n", a.in == "-" ? "standard input" : platform::PrintableName(a.in).c_str(),
                     what.c_str());
}

void PrintParts(const score::Score& s)
{
    const score::Timeline timeline(s);
    std::string text;
    if (!s.title.empty() || !s.composer.empty())
        text += "title     " + (s.title.empty() ? "(none)" : "\"" + platform::PrintableText(s.title) + "\"") +
                (s.composer.empty() ? "" : " by " + platform::PrintableText(s.composer)) + "\n";
    text += "bars      " + std::to_string(timeline.BarCount() - (timeline.FirstBar() == 0 ? 1 : 0)) +
            (s.pickup > 0 ? " and a pickup of " + s.pickup.Text() : std::string()) + "\n";
    text += "metre     " +
            ChangesText(s.meters, timeline,
                        [](const score::MeterChange& m) {
                            return std::to_string(m.signature.beats) + "/" + std::to_string(m.signature.unit);
                        },
                        "4/4") +
            "\n";
    text += "key       " +
            ChangesText(s.keys, timeline,
                        [](const score::KeyChange& k) {
                            return k.fifths == 0 && !k.minor ? std::string("C major") : KeyName(k);
                        },
                        "none") +
            "\n";
    bool first = true;
    text += "tempo     " +
            ChangesText(s.tempi, timeline,
                        [&first](const score::Tempo& t) {
                            return DecimalText(t.quartersPerMinute, 2) +
                                   (std::exchange(first, false) ? " quarter notes a minute" : "");
                        },
                        "120 quarter notes a minute") +
            "\n";
    text += "part  program  channel  staves  voices    notes  name\n";
    std::fputs(text.c_str(), stdout);
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
        const score::Part& p = s.parts[i];
        std::printf("%4zu %8d %8d %7d %7zu %8lld  %s\n", i + 1, p.program, p.channel + 1, p.staves, p.voices.size(),
                    static_cast<long long>(NotesOf(p)), platform::PrintableText(p.name).c_str());
    }
}

score::Score TransformVoices(score::Score s, const formats::VoiceChoice& choice, const std::vector<Step>& steps,
                             std::optional<uint64_t> seed, score::Fraction step)
{
    // One component for every line, made before the seed is sown: making
    // one seeds the random source from the clock.
    TMidiArray phrase(nullptr);
    if (seed)
        SeedRandom(*seed);
    bool untouched = false; // a voice kept as it was: the score ends where it did
    score::Fraction end;
    for (std::size_t p = 0; p < s.parts.size(); ++p) {
        score::Part& part = s.parts[p];
        const std::size_t voices = part.voices.size();
        bool reshaped = false;
        for (std::size_t v = 0; v < voices; ++v) {
            if ((choice.part != 0 && static_cast<std::size_t>(choice.part) != p + 1) ||
                (choice.voice != 0 && static_cast<std::size_t>(choice.voice) != v + 1)) {
                untouched = true;
                continue;
            }
            score::LineOptions options;
            options.part = static_cast<int32_t>(p);
            options.voice = static_cast<int32_t>(v);
            std::vector<std::vector<score::TimedNote>> lines;
            for (const score::Line& line : score::LinesOf(s, options)) {
                phrase::TakeLine(phrase, line.notes);
                for (const Step& apply : steps)
                    apply(phrase);
                lines.push_back(formats::LineOfPhrase(phrase::ViewOf(phrase)));
            }
            const score::Voice& source = part.voices[v];
            std::vector<score::Fraction> known;
            for (const score::Event& e : source.events) {
                known.push_back(e.onset);
                known.push_back(e.End());
            }
            score::Retimed made = score::VoicesOfLines(s, lines, known, step);
            end = score::Max(end, made.end);
            // Each event on the staff the source stood on then.
            for (score::Voice& voice : made.voices)
                for (score::Event& e : voice.events) {
                    const auto after = std::upper_bound(
                        source.events.begin(), source.events.end(), e.onset,
                        [](const score::Fraction& t, const score::Event& x) { return t < x.onset; });
                    e.staff = after == source.events.begin()
                                  ? (source.events.empty() ? 1 : source.events.front().staff)
                                  : (after - 1)->staff;
                }
            if (made.voices.empty())
                made.voices.emplace_back();
            part.voices[v] = std::move(made.voices.front());
            for (std::size_t k = 1; k < made.voices.size(); ++k)
                part.voices.push_back(std::move(made.voices[k]));
            reshaped = true;
        }
        if (reshaped)
            part.dynamics.clear();
    }
    s.end = untouched ? score::Max(s.end, end) : end;
    score::Check(s);
    return s;
}

} // namespace cli
