// rsd export: any input as any score the table writes (MusicXML, LilyPond,
// a Standard MIDI File of format 1), and the engraved score that rsd show
// --notation draws through LilyPond.

#include "cli/Commands.h"

#include "cli/Scores.h"
#include "cli/Engraving.h"
#include "cli/Values.h"
#include "formats/Files.h"
#include "formats/PhraseScore.h"
#include "score/Timeline.h"
#include "formats/Formats.h"
#include "platform/FileIO.h"
#include "platform/Quoting.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <stdexcept>

namespace cli {
namespace {

// The formats of a score.
Kinds Scores() { return formats::ScoreWriters(); }

// A tempo a score can be written in: its beat within theory::kMinBeat and
// theory::kMaxBeat.
void CheckScoreBpm(const std::string& value)
{
    int32_t beat = 0;
    try {
        beat = theory::BeatOfBpm(Integer("--bpm", value, 1, 1000));
    } catch (const std::invalid_argument& problem) {
        throw BadOption(std::string("--bpm: ") + problem.what() + ".");
    }
    if (beat < theory::kMinBeat || beat > theory::kMaxBeat)
        throw BadOption("--bpm must be from " + std::to_string(60000 / theory::kMaxBeat) + " to " +
                        std::to_string(60000 / theory::kMinBeat) + ", not " + value + ".");
}

const std::pair<const char*, formats::SpellingRule> kSpellings[] = {
    {"sharps", formats::SpellingRule::Sharps},
    {"flats", formats::SpellingRule::Flats},
    {"auto", formats::SpellingRule::ByDirection},
};

// What the options say, each read as the line was parsed.
formats::NotationOptions OptionsOf(const Arguments& a)
{
    formats::NotationOptions options;
    if (a.bpm > 0)
        options.beat = theory::BeatOfBpm(a.bpm);
    if (!a.timeSignature.empty())
        options.time = theory::ParseTimeSignature(a.timeSignature);
    if (a.flats)
        options.spelling = formats::SpellingRule::Flats;
    for (const auto& [name, rule] : kSpellings)
        if (a.spelling == name)
            options.spelling = rule;
    options.title = a.title;
    return options;
}

// A file's name is bytes, and a score's title UTF-8 text.
std::string TitleOf(const std::string& in)
{
    return in == "-" ? "" : platform::PrintableName(in.substr(in.rfind('/') + 1));
}

int Export(const Arguments& a)
{
    const FileKind kind = a.out == "-" ? DashKind(a, formats::FormatId::MusicXml, Scores()) : KindOf(a.out, "OUT", Scores());
    Input in(a.in);
    CheckChoice(a, in.Format());
    score::Score s;
    if (ReadsAsScore(a, in.Format(), true)) {
        // A score, or a MIDI file's every part, read as it is notated.
        s = LoadedScore(a, in, false, true);
        Reframe(s, a);
    } else {
        LoadResult read;
        const auto loaded = Loaded(a, in, &read);
        score::QuantizeReport report;
        s = PhraseAsScore(*loaded, read.import.Meta, a, &report);
        if (report.largestMove > 0)
            std::fprintf(stderr, "rsd export: onsets moved by up to %.2f ms to the grid (a quarter note is %s ms)\n",
                         report.largestMove, DecimalText(report.beat, 3).c_str());
    }
    if (!a.title.empty())
        s.title = a.title;
    else if (s.title.empty())
        s.title = TitleOf(a.in);
    WriteScoreOut(s, a, kind);
    return 0;
}

} // namespace

// "--flats" and "--spelling RULE", which must not say different things.
void AddSpelling(CLI::App& command, Arguments& a)
{
    command.add_flag("--flats", a.flats, "Spell black keys with flats");
    command.add_option("--spelling", a.spelling, "sharps (default), flats, or auto: sharps going up, flats going down")
        ->type_name("RULE")
        ->each([](const std::string& value) {
            if (std::none_of(std::begin(kSpellings), std::end(kSpellings),
                             [&](const auto& s) { return value == s.first; }))
                throw BadOption("--spelling must be sharps, flats or auto, not " + platform::QuotedName(value) + ".");
        });
    OnceParsed(command, [&a] {
        if (a.flats && !a.spelling.empty() && a.spelling != "flats")
            throw BadOption("--flats and --spelling " + a.spelling + " say different things; give one.");
    });
}

formats::ScoreWriteOptions ScoreWriteOptionsOf(const Arguments& a)
{
    return {OptionsOf(a).spelling};
}

score::Score PhraseAsScore(const TMidiArray& phrase, const TMidiFileMeta& carried, const Arguments& a,
                           score::QuantizeReport* report)
{
    score::QuantizeOptions options = formats::QuantizeOptionsOf(carried);
    if (a.bpm > 0)
        options.beat = theory::BeatOfBpm(a.bpm); // to the millisecond, as a MIDI file's beat
    if (!a.timeSignature.empty())
        options.signature = theory::ParseTimeSignature(a.timeSignature);
    return formats::NotatedScore(phrase::ViewOf(phrase), options, report);
}

void Reframe(score::Score& s, const Arguments& a)
{
    if (a.bpm > 0)
        s.tempi = {{0, static_cast<double>(a.bpm)}};
    if (!a.timeSignature.empty()) {
        s.meters = {{0, theory::ParseTimeSignature(a.timeSignature)}};
        if (s.pickup >= score::BarLengthOf(s.meters.front().signature))
            s.pickup = 0;
    }
    score::Check(s);
}

void WriteScoreOut(const score::Score& s, const Arguments& a, FileKind kind)
{
    const formats::Format& format = formats::FormatOf(kind);
    const formats::ScoreWriteOptions options = ScoreWriteOptionsOf(a);
    if (a.out == "-") {
        // What goes out cannot be taken back: the size is known first.
        formats::ScoreSize(format, s, options);
        formats::StandardOutput out;
        format.writeScore(s, options, out);
        out.Flush();
    } else {
        // A file is replaced only once whole: one pass, which stops writing
        // at the bound and counts on, and the old file stays.
        formats::FileSink file(a.out);
        formats::BoundedSink out(file, format);
        format.writeScore(s, options, out);
        out.Check();
        file.Commit();
    }
}

namespace {


const char* LilyPondFormat(const std::string& name)
{
    if (HasExtension(name, ".png"))
        return "--png";
    if (HasExtension(name, ".svg"))
        return "--svg";
    if (HasExtension(name, ".pdf"))
        return "--pdf";
    return nullptr;
}

// --notation's bounds: the score handed to lilypond is what it engraves in
// about 30 s and 1 GB here. Its time and memory grow with the bars and with
// the notes and rests, faster than they do. At the bounds (bench/
// notation_cap.sh, under a load of 10 to 44 on 15 cores): 1,000 bars, 13 to
// 17 s and 620 to 850 MB (a note tied through them, a whole note a bar, two
// staves, triplets); 12,000 notes and rests, 21 to 30 s and 830 to 920 MB in
// 750 to 1,000 bars. Past them: 2,000 bars of a tied note, 124 s and 2.1 GB;
// 16,000 sixteenths, 36 s and 1.2 GB. The limits on lilypond itself leave
// room for a slower or busier machine.
constexpr int64_t kNotationBars = 1000, kNotationNotes = 12000;
constexpr EngravingLimits kLilyPondLimits{std::chrono::seconds(120), 1'500'000'000};
constexpr const char* kAnotherWay = "rsd export writes the score as MusicXML or LilyPond for a notation program";

// The notes and rests of a score, counted as its MusicXML is written: one
// <note> element each (a tied note as many as it has pieces), whichever
// writer lays them out.
class NoteCount final : public formats::ByteSink {
public:
    void Write(const void* data, std::size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (matched_ == kOpen.size()) {
                notes += c == '>' || c == ' ';
                matched_ = 0;
            }
            matched_ = c == kOpen[matched_] ? matched_ + 1 : c == kOpen[0] ? 1 : 0;
        }
    }
    int64_t notes = 0;

private:
    static constexpr std::string_view kOpen = "<note";
    std::size_t matched_ = 0;
};

formats::NotationOptions NotationOptionsOf(const std::string& in)
{
    formats::NotationOptions options;
    options.title = TitleOf(in);
    return options;
}

} // namespace

CLI::App* AddExport(CLI::App& app, Arguments& a, Runner& run)
{
    auto* command = app.add_subcommand("export", "Write a phrase or a score as a score: MusicXML for notation "
                                                 "programs, LilyPond text to engrave, or a MIDI file of every part");
    AddIn(*command, a, "The phrase or score: " + PhraseIns());
    AddOut(*command, a, "The score: " + formats::WrittenExtensionsText(Scores()) + ", or - for standard output",
           Scores(), "or -");
    AddBpm(*command, a,
           "Quarter notes a minute (default: IN's tempo, or for a phrase the beat the durations suggest, as in a MIDI "
           "file)",
           CheckScoreBpm);
    AddTimeSignature(*command, a, "The metre, as 3/4 (default: IN's, or 4/4)");
    AddSpelling(*command, a);
    command->add_option("--title", a.title, "The score's title (default: IN's, or its file name)")->type_name("TEXT");
    command->footer(
        "A score (MusicXML, or a MIDI file's every track and channel) is written as it is notated, with its parts,\n"
        "metres, keys and tempi; --part and --voice take some of it. A phrase (a .tnd, or the notes --track and\n"
        "--channel take of a MIDI file) goes on a musician's grid, its onsets moved to the nearest sixteenth or\n"
        "sextuplet, in the tempo, metre and key its MIDI file gives; the largest move is said on standard error\n"
        "when it is not zero.\n"
        "Example: rsd export row.tnd -o row.musicxml --spelling auto");
    command->callback([&] { run = [&] { return Export(a); }; });
    return command;
}

void AddNotationOption(CLI::App& show, Arguments& a)
{
    show.add_option("--notation", a.notation,
                    "Engrave the phrase as a score to FILE (.png, .svg or .pdf) with LilyPond: up to " +
                        std::to_string(kNotationBars) + " bars and " + std::to_string(kNotationNotes) +
                        " notes and rests")
        ->type_name("FILE")
        ->each([](const std::string& out) {
            if (LilyPondFormat(out) == nullptr)
                throw BadOption("--notation must name a .png, .svg or .pdf file, not " + platform::QuotedName(out) +
                                ".");
        });
}

void CheckNotationScore(const TMidiArray& phrase, const Arguments& a)
{
    if (a.notation.empty())
        return;
    const formats::NotationOptions options = NotationOptionsOf(a.in);
    const formats::NotationSummary layout = formats::LayOutNotation(phrase::ViewOf(phrase), options);
    const auto refuse = [](int64_t has, const char* what, int64_t most) {
        throw BadValue("The score has " + std::to_string(has) + " " + what + ", and --notation engraves " +
                       std::to_string(most) + " at most; " + kAnotherWay + ".");
    };
    if (layout.bars > kNotationBars)
        refuse(layout.bars, "bars", kNotationBars);
    // Counted only within the bars, where a staff's bar holds 16 at most.
    NoteCount count;
    formats::WriteMusicXml(phrase::ViewOf(phrase), options, count);
    if (count.notes > kNotationNotes)
        refuse(count.notes, "notes and rests", kNotationNotes);
}

void DrawNotation(const TMidiArray& phrase, const Arguments& a)
{
    const std::string& out = a.notation;
    if (out.empty())
        return;
    const QString lilypond = QStandardPaths::findExecutable("lilypond");
    if (lilypond.isEmpty())
        throw BadValue("--notation needs lilypond, which Debian's package lilypond provides.");
    CheckNotationScore(phrase, a);
    Engraving engraving;
    const std::string base = engraving.Folder() + "/score";
    // One page as long as the music, so that a picture is one file.
    formats::StringSink text;
    text.bytes = "\\paper { page-breaking = #ly:one-page-breaking }\n";
    formats::WriteLilyPond(phrase::ViewOf(phrase), NotationOptionsOf(a.in), text);
    platform::WriteFile(base + ".ly", text.bytes.data(), text.bytes.size());
    Engraving::Result engraved;
    try {
        engraved = engraving.Run(QFile::encodeName(lilypond).toStdString(),
                                 {LilyPondFormat(out), "-dno-point-and-click", "-dresolution=110", "-o", base,
                                  base + ".ly"},
                                 kLilyPondLimits);
    } catch (const EngravingStopped& stopped) {
        throw BadValue(std::string(stopped.what()) + ", the most --notation allows; " + kAnotherWay + " instead.");
    }
    if (engraved.status != 0) {
        const QString said = QString::fromLocal8Bit(engraved.output).trimmed();
        throw std::runtime_error("lilypond could not engrave the score: " + said.section('\n', -1).toStdString());
    }
    const std::string made = base + "." + (LilyPondFormat(out) + 2); // lilypond's own extension
    const std::vector<unsigned char> bytes = platform::FileReader(made).ReadAll();
    platform::FileWriter file(out);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

} // namespace cli
