// rsd array: forms of a row stated in voices together, in one rhythm,
// written as a score and checked for the aggregates the voices complete;
// and the rotational arrays of the row's hexachords.

#include "cli/Commands.h"

#include "cli/Values.h"
#include "formats/Files.h"
#include "formats/PhraseScore.h"
#include "phrase/PhraseScore.h"
#include "platform/Quoting.h"
#include "score/Arrays.h"
#include "score/Quantize.h"
#include "score/RowsInScore.h"
#include "score/Timeline.h"
#include "theory/Meter.h"
#include "theory/RotationalArrays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

using theory::PitchClassRow;

// Options of this command alone; the ones it shares with other commands (--bpm, --duration,
// --octave, -o) stay in Arguments. The strings are kept as typed, and an empty one means the
// option was not given, which RhythmOf uses to choose its source.
struct ArrayArguments {
    std::string forms, rhythm, durations;
    bool piano = false, rotational = false;
};

// What an array may be written as: a score, or a phrase of its one voice.
Kinds ArrayOuts()
{
    // Dump writes a phrase and not a score, so it joins the score writers by hand, and Write has
    // to branch on it before it asks a format for writeScore.
    Kinds kinds = formats::ScoreWriters();
    kinds.push_back(&formats::FormatOf(FileKind::Dump));
    return kinds;
}

// One voice of FORMS after parsing. The text is rebuilt from the parsed labels, not copied from
// the input, and serves both as the voice's name in the score and as its line in the report.
struct VoiceForms {
    std::vector<theory::FormLabel> forms;
    std::string text; // as given, tidied: "P0 I5"
};

// "P0 I5 ; R0 RI5": voices apart by ";", their forms by spaces or commas.
std::vector<VoiceForms> VoicesOf(const std::string& text)
{
    // The list starts with one empty voice, so back() is there from the first token on. In "P0 I5
    // ; R0 RI5" the first two labels go into it, and the ";" opens a second for the other two.
    std::vector<VoiceForms> voices(1);
    std::string token;
    // Ends the token being gathered and files it under the current voice. An empty token is passed
    // over, so runs such as ", " between two labels count as one separator.
    const auto take = [&] {
        if (token.empty())
            return;
        const auto label = theory::ParseFormLabel(token);
        if (!label)
            throw BadOption("FORMS: " + platform::QuotedName(token) +
                            " is no form: P, I, R or RI, or M5P, M7P, M5I or M7I, with a level 0 to 11 (\"RI5\").");
        voices.back().forms.push_back(*label);
        voices.back().text += (voices.back().text.empty() ? "" : " ") + theory::LabelText(*label);
        token.clear();
    };
    // The added ";" closes the last voice by the same path as the others. It follows that "P0 ;"
    // is refused: its own ";" opens voice 2, and the added one finds that voice empty. An empty
    // text fails in the same way as voice 1.
    for (const char c : text + ";") {
        if (c == ';') {
            take();
            if (voices.back().forms.empty())
                throw BadOption("FORMS: voice " + std::to_string(voices.size()) +
                                " has no form; voices are apart by \";\", as in \"P0 I5 ; R0 RI5\".");
            voices.emplace_back();
        } else if (c == ' ' || c == ',' || c == '\t' || c == '\n') {
            take();
        } else {
            token += c;
        }
    }
    // Each ";" opens a voice after it, the added one too, so the last voice is an empty one and
    // has to go.
    voices.pop_back();
    return voices;
}

// "3 1 2": note values in sixteenths, 1 to 256 each.
std::vector<score::RhythmStep> SixteenthsOf(const std::string& text)
{
    // The values become fractions of a whole note: "3 1 2" gives steps of 3/16, 1/16 and 2/16,
    // none of them a rest. AddArray also calls this while parsing, just for the errors it throws.
    std::vector<score::RhythmStep> steps;
    std::string token;
    // The added space ends the last value, which would otherwise still be in token when the loop
    // is over.
    for (const char c : text + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!token.empty())
                steps.push_back({score::Fraction(Integer("--durations", token, 1, 256), 16), false});
            token.clear();
        } else {
            token += c;
        }
    }
    // Reached with text made of nothing but separators. A rhythm without steps could not be
    // repeated under the notes, so it is refused here.
    if (steps.empty())
        throw BadOption("--durations must give at least one value, in sixteenths (\"3 1 2\").");
    return steps;
}

// A line of notes in milliseconds as the steps of a rhythm, on the grid a
// score of that beat writes them on; rests stay rests. How far an onset
// moved to the grid goes to *report.
std::vector<score::RhythmStep> StepsOf(const std::vector<score::TimedNote>& line, double beat,
                                       theory::TimeSignature signature, const std::string& what,
                                       score::QuantizeReport* report = nullptr)
{
    // The line goes through the quantizer with the beat and time signature the array itself will
    // have, so the fractions read back below are values on that same grid.
    score::QuantizeOptions options;
    options.beat = beat;
    options.signature = signature;
    const score::Score s = score::Quantize(line, options, report);
    std::vector<score::RhythmStep> steps;
    // The end of what the steps cover so far. An event that starts later leaves a gap, which
    // becomes a rest: a note of 1/8 at 0 and the next at 1/4 give note 1/8, rest 1/8, note.
    score::Fraction t = 0;
    int32_t note = 0;
    for (const score::Event& e : s.parts.at(0).voices.at(0).events) {
        ++note;
        // A grace note has no length of its own in the bar, so it cannot be a step. Rather than
        // dropping it, which would shift the rhythm against the notes, the whole line is refused,
        // naming the note counted from 1.
        if (e.IsGrace())
            throw BadValue(what + ": note " + std::to_string(note) + " is too short for a beat of " +
                           std::to_string(static_cast<int64_t>(beat)) + " ms to be written; a slower --bpm takes it.");
        if (e.onset > t)
            steps.push_back({e.onset - t, true});
        steps.push_back({e.duration, false});
        t = e.End();
    }
    // What remains up to the score's end becomes a closing rest, so that when the steps start
    // over, they do so after the whole length and not right behind the last note.
    if (s.end > t)
        steps.push_back({s.end - t, true});
    return steps;
}

// Steps are in fractions of a whole note and carry no time in themselves; beat ties them to
// milliseconds. Callers turn it into a tempo as 60000 / beat, so the default 500 is 120 quarters a
// minute.
struct Rhythm {
    std::vector<score::RhythmStep> steps;
    double beat = 500; // ms a quarter
};

// Takes the first source given of --rhythm, --duration and --durations; the parser lets no two of
// them through together. The beat has to be settled before the steps, since StepsOf puts
// milliseconds on the grid of that beat.
Rhythm RhythmOf(const Arguments& a, const ArrayArguments& o, theory::TimeSignature signature)
{
    Rhythm r;
    // --bpm wins over what the durations suggest: 120 gives 60000 / 120 = 500 ms. Without it the
    // beat is chosen from the durations, and with no durations to go by it is 500 ms.
    const auto beatOr = [&](std::span<const int32_t> durations) {
        return a.bpm > 0 ? 60000.0 / a.bpm : durations.empty() ? 500.0 : theory::ChooseExactBeat(durations);
    };
    if (!o.rhythm.empty()) {
        TMidiArray phrase(nullptr);
        const LoadResult loaded = LoadPhrase(phrase, o.rhythm, {});
        // What the import left out is told on standard error, so standard output keeps to the
        // report or the JSON object.
        if (const std::string left = loaded.import.Summary(); !left.empty())
            std::fprintf(stderr, "rsd: %s: %s\n", platform::PrintableName(o.rhythm).c_str(), left.c_str());
        const std::vector<score::TimedNote> line = formats::LineOfPhrase(phrase::ViewOf(phrase));
        std::vector<int32_t> durations;
        for (const score::TimedNote& n : line)
            durations.push_back(n.duration);
        r.beat = beatOr(durations);
        score::QuantizeReport report;
        r.steps = StepsOf(line, r.beat, signature, "--rhythm " + platform::QuotedName(o.rhythm), &report);
        // A phrase of rests alone would leave the array's notes nowhere to go. The test also holds
        // for an empty list of steps, as none_of is true of an empty range.
        if (std::none_of(r.steps.begin(), r.steps.end(), [](const score::RhythmStep& s) { return !s.rest; }))
            throw BadValue("--rhythm " + platform::QuotedName(o.rhythm) + " has no note to give a rhythm.");
        // As rsd export says it: the array keeps the rhythm as written.
        if (report.largestMove > 0)
            std::fprintf(stderr, "rsd array: --rhythm's onsets moved by up to %.2f ms to the grid (a quarter note is "
                                 "%s ms)\n",
                         report.largestMove, DecimalText(r.beat, 3).c_str());
    } else if (!a.duration.empty()) {
        // The same limits as on the command line; here the text is turned into the number that is
        // used.
        const int32_t ms = Integer("--duration", a.duration, 5, 3600000);
        r.beat = beatOr(std::span(&ms, 1));
        // A line of one made-up note, run through the same grid as a phrase. StepsOf reads back
        // onsets and lengths alone, so the note's other values do not matter.
        r.steps = StepsOf({{60, ms, 80}}, r.beat, signature, "--duration");
        // The closing rest StepsOf may add has to go, or every note of the array would be followed
        // by a silence that --duration did not ask for.
        std::erase_if(r.steps, [](const score::RhythmStep& s) { return s.rest; });
        // A note the grid cannot hold would be written another length.
        const double written = r.steps.at(0).value.ToDouble() * 4 * r.beat;
        // The value in whole notes, times 4 quarters, times the beat: 1/8 at 500 ms is 250 ms. If
        // 260 ms came back as that 1/8, the difference of 10 would refuse it; up to 1 ms passes as
        // rounding.
        if (std::abs(written - ms) > 1)
            throw BadValue("--duration " + std::to_string(ms) + ": no note value at a quarter note of " +
                           DecimalText(r.beat, 3) + " ms lasts that long (the nearest lasts " +
                           DecimalText(written, 1) + " ms); --bpm gives another beat.");
    } else {
        // Note values in sixteenths hold no milliseconds to suggest a beat, so it is --bpm's or
        // 500 ms. The fallback list "2" is a single step of 2/16, an eighth, repeated.
        r.beat = a.bpm > 0 ? 60000.0 / a.bpm : 500.0;
        r.steps = SixteenthsOf(o.durations.empty() ? "2" : o.durations);
    }
    return r;
}

// The octave of each of `count` voices: the top one's, then down, no more
// than four octaves in all.
std::vector<int32_t> OctavesOf(const Arguments& a, std::size_t count)
{
    // With one voice the default is octave 4; with more it starts at 5 to leave room for the
    // voices below.
    const int32_t top = a.octave.empty() ? (count > 1 ? 5 : 4) : Integer("--octave", a.octave, 0, 8);
    const int32_t span = static_cast<int32_t>(std::min<std::size_t>(count, 4));
    std::vector<int32_t> octaves;
    // Whole-number division spreads the voices. Up to four of them lie an octave apart; six from
    // octave 5 drop by 0, 0, 1, 2, 2 and 3, giving 5 5 4 3 3 2. A low --octave would run below 0,
    // so the result is held there.
    for (std::size_t i = 0; i < count; ++i)
        octaves.push_back(std::max(0, top - static_cast<int32_t>(i) * span / static_cast<int32_t>(count)));
    return octaves;
}

// Writes the finished score to OUT, by way of a phrase for a .tnd. Both reports, the array's and
// the rotational one, come after it, so a write that throws leaves standard output empty.
void Write(const score::Score& s, const Arguments& a)
{
    const FileKind kind = KindOf(a.out, "OUT", ArrayOuts(), "no -");
    if (kind == FileKind::Dump) {
        // With --piano the score is one part of several voices, otherwise several parts of one
        // voice. The product of the two counts is the number of voices in either layout.
        if (s.parts.size() != 1 || s.parts[0].voices.size() != 1)
            throw BadOption("A .tnd file holds one voice, and the array has " +
                            std::to_string(s.parts.size() * s.parts[0].voices.size()) +
                            ": write it as a score (" + formats::WrittenExtensionsText(formats::ScoreWriters()) + ").");
        TMidiArray phrase(nullptr);
        phrase::TakeLine(phrase, score::LineOf(s, 0, 0));
        phrase.Name = s.parts[0].name;
        SavePhrase(phrase, a.out, FileKind::Dump);
        return;
    }
    formats::ScoreWriteOptions options;
    if (a.flats)
        options.spelling = formats::SpellingRule::Flats;
    formats::FileSink out(a.out);
    formats::FormatOf(kind).writeScore(s, options, out);
    // Committed after the writer has returned: a throw from writeScore skips this line and leaves
    // the output uncommitted.
    out.Commit();
}

// A moment as a reader of the score finds it. The beat is held as text, ready for the printed
// report and the JSON alike.
struct Place {
    int32_t bar;
    std::string beat;
};

Place PlaceAt(const score::Timeline& timeline, score::Fraction t)
{
    const score::BarPosition p = timeline.PositionOf(t);
    return {p.bar, score::BeatText(p.Beat())};
}

std::string Text(const Place& p) { return "bar " + std::to_string(p.bar) + " beat " + p.beat; }
QJsonObject Json(const Place& p) { return {{"bar", p.bar}, {"beat", QString::fromStdString(p.beat)}}; }

// Writes the score if -o was given, then reports in either case. In the score, voice r states
// rotation r of the first hexachord and then of the second, so the six rotations sound together.
int Rotational(const Arguments& a, const ArrayArguments& o, const PitchClassRow& row)
{
    // One array for each of the row's two hexachords, in row order; the voices, the JSON and the
    // printed text all go through them in that order.
    const auto arrays = theory::RotationalArraysOf(row);
    const auto named = [&](int32_t c) { return ClassText(c, a); };
    if (!a.out.empty()) {
        const theory::TimeSignature signature =
            a.timeSignature.empty() ? theory::TimeSignature{4, 4} : theory::ParseTimeSignature(a.timeSignature);
        const Rhythm rhythm = RhythmOf(a, o, signature);
        const std::vector<int32_t> octaves = OctavesOf(a, 6);
        std::vector<score::ArrayVoice> voices(6);
        static const char* const kNumerals[] = {"I", "II", "III", "IV", "V", "VI"};
        for (std::size_t r = 0; r < 6; ++r) {
            voices[r].name = std::string("Rotation ") + kNumerals[r];
            voices[r].octave = octaves[r];
            // Appends six classes from each array, so every voice ends up with twelve and the
            // voices change from the first hexachord to the second at the same step.
            for (const auto& array : arrays)
                voices[r].classes.insert(voices[r].classes.end(), array.rows[r].begin(), array.rows[r].end());
        }
        score::ArrayOptions options;
        options.quartersPerMinute = 60000.0 / rhythm.beat;
        options.signature = signature;
        options.piano = o.piano;
        Write(score::ArrayOf(voices, rhythm.steps, options), a);
    }
    if (a.json) {
        QJsonArray hexachords;
        // Classes stay numbers in the JSON, whatever naming options were given; those act through
        // named, on the printed text alone.
        const auto numbers = [](const theory::Hexachord& h) {
            QJsonArray list;
            for (const int32_t c : h)
                list.append(c);
            return list;
        };
        for (const auto& array : arrays) {
            QJsonArray rows, verticals;
            for (const auto& r : array.rows)
                rows.append(numbers(r));
            for (const auto& v : array.verticals)
                verticals.append(numbers(v));
            hexachords.append(QJsonObject{{"classes", numbers(array.hexachord)}, {"rotations", rows},
                                          {"verticals", verticals}});
        }
        std::fputs(QJsonDocument(QJsonObject{{"hexachords", hexachords}}).toJson().toStdString().c_str(), stdout);
        return 0;
    }
    static const char* const kRows[] = {"I  ", "II ", "III", "IV ", "V  ", "VI "};
    std::string text;
    for (std::size_t h = 0; h < 2; ++h) {
        const auto& array = arrays[h];
        text += "Hexachord " + std::to_string(h + 1) + ": " + Joined(array.hexachord, named) + "\n";
        // Pads a name to two characters, so that "C" takes the room of "F#" and the classes of the
        // six rotations stand in columns.
        const auto cell = [&](int32_t c) {
            std::string name = named(c);
            return name + std::string(name.size() < 2 ? 2 - name.size() : 0, ' ');
        };
        for (std::size_t r = 0; r < 6; ++r) {
            // The last cell may end in padding, which is cut off: find_last_not_of gives the last
            // visible character, and one more makes it a length.
            std::string line = "  " + std::string(kRows[r]) + "  " + Joined(array.rows[r], cell);
            text += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        }
        for (std::size_t v = 0; v < 6; ++v)
            text += "  vertical " + std::to_string(v + 1) + ": " + Joined(array.verticals[v], named) + "\n";
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Works in one direction: options to rhythm and octaves, forms to voices, voices to a score. The
// aggregates are then read from that score, so the report describes what is written, rests and
// all.
int Array(const Arguments& a, const ArrayArguments& o)
{
    const PitchClassRow row = RowIn(a);
    if (o.rotational)
        return Rotational(a, o, row);
    const theory::Labels labels = LabelsOf(a);
    // The check in AddArray parsed the same text but threw the result away, so it is parsed again
    // here.
    const std::vector<VoiceForms> forms = VoicesOf(o.forms);
    const theory::TimeSignature signature =
        a.timeSignature.empty() ? theory::TimeSignature{4, 4} : theory::ParseTimeSignature(a.timeSignature);
    const Rhythm rhythm = RhythmOf(a, o, signature);
    const std::vector<int32_t> octaves = OctavesOf(a, forms.size());
    std::vector<score::ArrayVoice> voices;
    for (std::size_t v = 0; v < forms.size(); ++v) {
        score::ArrayVoice voice;
        voice.name = forms[v].text;
        voice.octave = octaves[v];
        // Forms of a voice follow one another without a break: "P0 I5" makes 24 classes. The
        // rhythm runs on over the join, since it is counted in notes and not in forms.
        for (const theory::FormLabel& label : forms[v].forms) {
            const PitchClassRow form = theory::Form(row, label, labels);
            voice.classes.insert(voice.classes.end(), form.begin(), form.end());
        }
        voices.push_back(std::move(voice));
    }
    score::ArrayOptions options;
    options.quartersPerMinute = 60000.0 / rhythm.beat;
    options.signature = signature;
    options.piano = o.piano;
    // Declared outside the try, because the writing and the report below need it.
    score::Score array;
    try {
        array = score::ArrayOf(voices, rhythm.steps, options);
    } catch (const std::invalid_argument& problem) {
        throw BadOption(std::string("The array cannot be made: ") + problem.what() + ".");
    }
    if (!a.out.empty())
        Write(array, a);

    const score::Timeline timeline(array);
    // Each aggregate names its voices as pairs of part and voice, both from 0. Which of the two
    // tells the voices apart depends on the layout, so the number is taken from the second with
    // --piano and from the first without.
    const std::vector<score::Aggregate> aggregates = score::AggregatesOf(array);
    // Voices by their number in FORMS.
    const auto voiceNumber = [&](const std::pair<int32_t, int32_t>& pv) { return (o.piano ? pv.second : pv.first) + 1; };
    if (a.json) {
        QJsonArray voiceList, aggregateList;
        for (std::size_t v = 0; v < forms.size(); ++v) {
            QJsonArray labelsOf;
            for (const theory::FormLabel& l : forms[v].forms)
                labelsOf.append(QString::fromStdString(theory::LabelText(l)));
            voiceList.append(QJsonObject{{"forms", labelsOf}, {"notes", static_cast<int>(voices[v].classes.size())},
                                         {"octave", voices[v].octave}});
        }
        // Each end is given twice: as bar and beat to read, and as a fraction of whole notes from
        // the start, which a script can compute with without knowing the time signature.
        for (const score::Aggregate& g : aggregates) {
            QJsonArray in;
            for (const auto& pv : g.voices)
                in.append(voiceNumber(pv));
            aggregateList.append(QJsonObject{{"from", Json(PlaceAt(timeline, g.from))},
                                             {"until", Json(PlaceAt(timeline, g.until))},
                                             {"from_whole_notes", QString::fromStdString(g.from.Text())},
                                             {"until_whole_notes", QString::fromStdString(g.until.Text())},
                                             {"voices", in}});
        }
        const QJsonObject json{{"voices", voiceList},
                               {"aggregates", aggregateList},
                               {"quarters_per_minute", options.quartersPerMinute}};
        std::fputs(QJsonDocument(json).toJson().toStdString().c_str(), stdout);
        return 0;
    }
    std::string text;
    for (std::size_t v = 0; v < forms.size(); ++v)
        text += "Voice " + std::to_string(v + 1) + ": " + forms[v].text + " (" +
                std::to_string(voices[v].classes.size()) + " notes, octave " + std::to_string(voices[v].octave) + ")\n";
    text += "Aggregates: " + std::to_string(aggregates.size()) + (aggregates.empty() ? "\n" : ", the twelve classes\n");
    for (const score::Aggregate& g : aggregates)
        text += "  " + Text(PlaceAt(timeline, g.from)) + " until " + Text(PlaceAt(timeline, g.until)) + ", voice" +
                (g.voices.size() == 1 ? " " : "s ") +
                Joined(g.voices, [&](const auto& pv) { return std::to_string(voiceNumber(pv)); }, ",") + "\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

CLI::App* AddArray(CLI::App& app, Arguments& a, Runner& run)
{
    // Static because the options and callbacks below hold references to it and are used after this
    // function has returned.
    static ArrayArguments o;
    auto* array = app.add_subcommand("array", "Lay forms of a twelve-tone row in voices together, written as a score "
                                              "and checked for aggregates; or its rotational arrays");
    AddRowIn(*array, a);
    // Not marked as required, since --rotational takes its place; the check after parsing asks for
    // one of the two.
    auto* forms = array->add_option("FORMS", o.forms,
                                    "The forms of each voice, voices apart by \";\": \"P0 I5 ; R0 RI5\" (labels as "
                                    "rsd matrix gives them)");
    auto* rotational = array->add_flag("--rotational", o.rotational,
                                       "The rotational arrays of the row's two hexachords: each hexachord's six "
                                       "rotations, transposed to begin on its first class, and their verticals; "
                                       "with -o, the six rotations as voices (both hexachords in turn)");
    forms->excludes(rotational);
    AddLabels(*array, a);
    AddNaming(*array, a);
    auto* rhythm = array->add_option("--rhythm", o.rhythm,
                                     "Each voice takes the rhythm of PHRASE (" + PhraseIns() +
                                         "), its rests too, over and over")
                       ->type_name("PHRASE");
    auto* duration = Ranged(array->add_option("--duration", a.duration,
                                                   "Every note this long, in ms (a note value at the beat: at least a "
                                                   "sixteenth of 300 ms, or of --bpm's beat)"), "--duration", 5,
                            3600000)
                         ->type_name("MS");
    auto* durations = array->add_option("--durations", o.durations,
                                        "Note values in sixteenths, over and over: \"3 1 2\" (default \"2\", "
                                        "eighths); a row of durations: \"1 2 3 4 5 6 7 8 9 10 11 12\"")
                          ->type_name("LIST")
                          ->each([](const std::string& text) { SixteenthsOf(text); });
    // The two lines together cover the three pairs, so at most one source of rhythm reaches
    // RhythmOf.
    rhythm->excludes(duration)->excludes(durations);
    duration->excludes(durations);
    array->add_flag("--piano", o.piano, "One part of two staves, the upper voices on the upper one (default: a "
                                        "staff for each voice)");
    Ranged(array->add_option("--octave", a.octave,
                             "The first voice's octave, 0..8 (default 5, or 4 for one voice); each next voice lower, "
                             "over four octaves at most"),
           "--octave", 0, 8)
        ->type_name("N");
    AddTimeSignature(*array, a, "The array's time signature (default 4/4)");
    AddBpm(*array, a,
           "Quarter notes a minute (default: a beat the rhythm's milliseconds suggest, or 120)",
           [](const std::string& value) { Integer("--bpm", value, 1, 1000); });
    array->add_option("-o", a.out,
                      "Write the array to OUT: " + formats::WrittenExtensionsText(formats::ScoreWriters()) +
                          " (a part for each voice, on a channel of its own), or .tnd for one voice")
        ->type_name("OUT")
        ->each([](const std::string& name) { KindOf(name, "OUT", ArrayOuts(), "no -"); });
    array->add_flag("--json", a.json, "For scripts: one JSON object, classes as numbers");
    OnceParsed(*array, [&a] {
        // Standard input can be read through just once, so the second of the two would find
        // nothing left.
        if (a.in == "-" && o.rhythm == "-")
            throw BadOption("ROW and --rhythm cannot both be standard input.");
        if (!o.rotational && o.forms.empty())
            throw BadOption("FORMS is needed (\"P0 I5 ; R0 RI5\"), or --rotational.");
        // Called for its errors alone, so that a bad label is refused before any file is read.
        if (!o.rotational)
            VoicesOf(o.forms);
    });
    array->footer(
        "Each voice states its forms in turn, one note a step of the rhythm. An aggregate is a time span in which\n"
        "the voices together state all twelve classes: from the start, the notes struck from one moment until the\n"
        "first moment at which they hold every class (all the notes struck then with them); the next is sought\n"
        "from the onset after. A combinatorial pair (\"P0 ; I5\" of op. 33a, in one rhythm) completes one at\n"
        "every hexachord boundary.\n"
        "Examples: rsd array \"Bb F C B A F# C# D# G Ab D E\" \"P0 R0 ; I5 RI5\" -o array.musicxml\n"
        "          rsd array row.mid \"P0 ; I5\" --durations \"3 1 2 2\" --piano -o array.mid\n"
        "          rsd array row.mid --rotational");
    // Parsing only stores the work in run; it is done when run is called, with the options
    // complete.
    array->callback([&] { run = [&] { return Array(a, o); }; });
    return array;
}

} // namespace cli
