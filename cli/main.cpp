// rsd: make, reshape, see, hear and render phrases from the command line.
// Each subcommand parses its options, calls the component and the libraries,
// and prints. Exit status: 0 done, 1 a problem (said in one line on stderr),
// 2 a command line that cannot be parsed.

#include "cli/Values.h"
#include "cli/PhraseIO.h"
#include "cli/PianoRoll.h"
#include "cli/Playing.h"
#include "devices/MidiSystemDevices.h"
#include "devices/SynthRender.h"
#include "phrase/PlaybackRecording.h"
#include "platform/ErrorReport.h"
#include "platform/FileIO.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

namespace rsd {
namespace {

using namespace std::chrono_literals;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Velocities as a MIDI file holds what plays: from 1, so no note-on is
// taken for a note-off.
constexpr int32_t kMinVelocity = 1, kMaxVelocity = 127;
// After the last note-off, for its release and the reverb to die away.
constexpr auto kRenderTail = 2s;
// What a WAV file's 32-bit sizes hold at 48 kHz, with the tail.
constexpr auto kLongestRender = 6h + 12min - kRenderTail;

using Step = std::function<void(TMidiArray&)>;

// The values one occurrence of an option gave, read by position with the
// option and the value's name in any message ("--invert HIGH").
class Given {
public:
    Given(std::string option, const char* names, std::vector<std::string> texts)
        : option_(std::move(option)), texts_(std::move(texts))
    {
        std::istringstream words(names);
        for (std::string word; words >> word;)
            names_.push_back(word);
    }
    int32_t Integer(std::size_t i, int64_t lo, int64_t hi) const { return rsd::Integer(What(i), texts_.at(i), lo, hi); }
    float Chance(std::size_t i) const { return rsd::Probability(What(i), texts_.at(i)); }
    // Two bounds, the first not above the second.
    std::pair<int32_t, int32_t> Bounds(int64_t lo, int64_t hi) const
    {
        const int32_t low = Integer(0, lo, hi), high = Integer(1, lo, hi);
        if (low > high)
            throw BadValue(What(0) + " must not be above " + names_.at(1) + " (" + texts_.at(0) + " > " +
                           texts_.at(1) + ").");
        return {low, high};
    }

private:
    std::string What(std::size_t i) const { return option_ + " " + names_.at(i); }

    std::string option_;
    std::vector<std::string> names_;
    std::vector<std::string> texts_;
};

// The operations of `rsd transform`, applied in the order given.
struct Operation {
    const char* option;
    const char* values; // their names, as the help shows them
    const char* help;
    Step (*make)(const Given&);
};

constexpr int64_t kMaxInt = INT32_MAX;

const Operation kOperations[] = {
    {"--reverse", "", "Reverse the notes: the last first (Reverse of all three arrays)",
     [](const Given&) -> Step { return [](TMidiArray& m) { m.Reverse(true, true, true); }; }},
    {"--reverse-pitches", "", "Reverse the pitches only; durations and velocities stay in place",
     [](const Given&) -> Step { return [](TMidiArray& m) { m.Reverse(true, false, false); }; }},
    {"--rotate-left", "N", "Move every note N places left, the first ones round to the end",
     [](const Given& g) -> Step { return [n = g.Integer(0, 0, kMaxInt)](TMidiArray& m) { m.RotateLeft(n); }; }},
    {"--rotate-right", "N", "Move every note N places right, the last ones round to the start",
     [](const Given& g) -> Step { return [n = g.Integer(0, 0, kMaxInt)](TMidiArray& m) { m.RotateRight(n); }; }},
    {"--invert", "LOW HIGH",
     "Mirror every interval about the first pitch; a line that leaves LOW..HIGH moves an octave back toward it",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, 127)](TMidiArray& m) { m.Invert(b.first, b.second); };
     }},
    {"--transpose", "N", "Move every pitch N semitones (-127..127), held to 1..127",
     [](const Given& g) -> Step { return [n = g.Integer(0, -127, 127)](TMidiArray& m) { m.Transpose(n); }; }},
    {"--tempo", "PERCENT", "Change the tempo to PERCENT: durations times 100/PERCENT, at least 5 ms",
     [](const Given& g) -> Step { return [p = g.Integer(0, 1, kMaxInt)](TMidiArray& m) { m.ScaleTempo(p); }; }},
    {"--shuffle", "PROBABILITY", "Exchange whole notes at random, each with a random partner at that chance",
     [](const Given& g) -> Step {
         return [p = g.Chance(0)](TMidiArray& m) { m.Shuffle(true, true, p, true, false); };
     }},
    {"--shuffle-apart", "PROBABILITY", "Shuffle pitches, durations and velocities each on its own",
     [](const Given& g) -> Step {
         return [p = g.Chance(0)](TMidiArray& m) { m.Shuffle(true, true, p, true, true); };
     }},
    {"--vary-pitches", "UP DOWN PROBABILITY", "At that chance per note, move its pitch up to UP or DOWN semitones",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2)](TMidiArray& m) {
             m.VaryPitches(u, d, p);
         };
     }},
    {"--vary-durations", "UP DOWN PROBABILITY", "At that chance per note, lengthen it up to UP or shorten it up to "
                                                "DOWN ms",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2)](TMidiArray& m) {
             m.VaryDurations(u, d, p);
         };
     }},
    {"--vary-velocities", "UP DOWN PROBABILITY", "At that chance per note, raise its velocity up to UP or lower it "
                                                 "up to DOWN",
     [](const Given& g) -> Step {
         return [u = g.Integer(0, 0, kMaxInt), d = g.Integer(1, 0, kMaxInt), p = g.Chance(2)](TMidiArray& m) {
             m.VaryVelocities(u, d, p);
         };
     }},
    {"--random-pitches", "LOW HIGH", "New pitches, each drawn from LOW to HIGH (0..127; 0 is a rest)",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, 127)](TMidiArray& m) { m.RandomPitches(b.first, b.second); };
     }},
    {"--random-durations", "LOW HIGH STEP", "New durations, each drawn from LOW to HIGH ms and rounded down to a "
                                            "multiple of STEP",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, kMaxInt), s = g.Integer(2, 1, kMaxInt)](TMidiArray& m) {
             m.RandomDurations(b.first, b.second, s);
         };
     }},
    {"--random-velocities", "LOW HIGH", "New velocities, each drawn from LOW to HIGH (0..127)",
     [](const Given& g) -> Step {
         return [b = g.Bounds(0, 127)](TMidiArray& m) { m.RandomVelocities(b.first, b.second); };
     }},
};

// What the command line gave, as text until a command reads it.
struct Arguments {
    std::string in, out, format, seed, octave, picture;
    std::string device = "0", semitones = "0", tempo = "100", repeats = "0";
    std::string soundfont = platform::kDefaultSoundfont;
    bool spread = false;
    std::vector<Step> steps;
};

// ---- Reading what was given.

FileKind DashKind(const Arguments& a, FileKind otherwise)
{
    if (a.format.empty())
        return otherwise;
    if (a.format == "tnd")
        return FileKind::Dump;
    if (a.format == "mid")
        return FileKind::Midi;
    throw BadValue("--format must be tnd or mid, not \"" + a.format + "\".");
}

void CheckOut(const std::string& out)
{
    if (out != "-")
        KindOf(out, "OUT");
}

std::optional<uint64_t> SeedOf(const Arguments& a)
{
    if (a.seed.empty())
        return std::nullopt;
    return Seed("--seed", a.seed);
}

PlaySettings PlayingOf(const Arguments& a)
{
    PlaySettings s;
    s.device = Integer("--device", a.device, 0, kMaxInt);
    s.semitones = Integer("--transpose", a.semitones, -127, 127);
    s.tempo = Integer("--tempo", a.tempo, 1, kMaxInt);
    s.repeats = Integer("--repeat", a.repeats, 0, kMaxInt);
    return s;
}

std::unique_ptr<TMidiArray> Loaded(const std::string& in, FileKind* kind = nullptr)
{
    auto phrase = std::make_unique<TMidiArray>(nullptr);
    const FileKind read = LoadPhrase(*phrase, in);
    if (kind != nullptr)
        *kind = read;
    return phrase;
}

// A pitch class by its name in the component's spelling: "C", "C#", ... "B".
std::string ClassName(int32_t pitchClass)
{
    const std::string name = NoteNumberToName(pitchClass); // octave 0: "C#0"
    return name.substr(0, name.size() - 1);
}

// ---- The commands.

int Devices(const Arguments&)
{
    platform::UseSystemMidiDevices();
    for (const platform::MidiDeviceInfo& d : platform::ListMidiOutputs())
        std::printf("%d  %s\n", d.number, d.name.c_str());
    return 0;
}

int Row(const Arguments& a)
{
    CheckOut(a.out);
    const FileKind dash = DashKind(a, FileKind::Dump);
    const int32_t octave = a.octave.empty() ? 5 : Integer("--octave", a.octave, 1, 9);
    const auto seed = SeedOf(a);
    TMidiArray phrase(nullptr); // seeds the random source from the clock
    if (seed)
        SeedRandom(*seed);
    if (a.spread)
        phrase.MakeSpreadRow();
    else
        phrase.MakeRow(octave);
    SavePhrase(phrase, a.out, dash);
    return 0;
}

int Transform(const Arguments& a)
{
    CheckOut(a.out);
    const auto seed = SeedOf(a);
    FileKind kind{};
    const auto phrase = Loaded(a.in, &kind);
    const FileKind dash = DashKind(a, kind);
    if (seed)
        SeedRandom(*seed);
    for (const Step& step : a.steps)
        step(*phrase);
    SavePhrase(*phrase, a.out, dash);
    return 0;
}

int Show(const Arguments& a, int argc, char** argv)
{
    if (!a.picture.empty() && !IsPictureName(a.picture))
        throw BadValue("--picture must name a .svg or .png file, not \"" + a.picture + "\".");
    const auto phrase = Loaded(a.in);
    std::printf("%5s  %-5s %5s %9s %8s\n", "index", "note", "pitch", "duration", "velocity");
    for (int32_t i = 0; i < phrase->Slots(); ++i) {
        const int32_t pitch = phrase->Pitches[i];
        std::printf("%5d  %-5s %5d %9d %8d\n", i, pitch > 0 ? NoteNumberToName(pitch).c_str() : "rest", pitch,
                    phrase->Durations[i], phrase->Velocities[i]);
    }
    const TPlaybackRecording played = RecordPlayback(*phrase, 0, 100, kMinVelocity, kMaxVelocity);
    std::printf("%d notes, %.3f s\n", phrase->Slots(), std::chrono::duration<double>(played.Length).count());
    if (!a.picture.empty()) {
        // Pictures need fonts, and so a GUI application; never a window.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const std::string title = a.in == "-" ? "standard input" : a.in.substr(a.in.rfind('/') + 1);
        DrawPianoRoll(*phrase, title, a.picture);
    }
    return 0;
}

// One line of the matrix: a label, twelve cells and a closing label, in
// columns six wide.
std::string MatrixLine(const std::string& head, const std::vector<std::string>& cells, const std::string& tail)
{
    std::string line;
    for (const std::string& cell : cells)
        line += (line.empty() ? "" : " ") + cell + std::string(cell.size() < 5 ? 5 - cell.size() : 0, ' ');
    line = head + std::string(6 - std::min<std::size_t>(head.size(), 5), ' ') + line + " " + tail;
    return line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
}

int Matrix(const Arguments& a)
{
    const auto phrase = Loaded(a.in);
    std::vector<int32_t> pitches; // rests are no part of a row
    for (int32_t i = 0; i < phrase->Slots(); ++i)
        if (phrase->Pitches[i] > 0)
            pitches.push_back(phrase->Pitches[i]);
    const TRowMatrix m = RowMatrix(pitches);
    // Forms are numbered by their first class, in semitones above P0's.
    const auto level = [&](int32_t pitchClass) { return std::to_string((pitchClass - m[0][0] + 12) % 12); };
    std::vector<std::string> inversions, retrogradeInversions;
    for (int c = 0; c < 12; ++c) {
        inversions.push_back("I" + level(m[0][c]));
        retrogradeInversions.push_back("RI" + level(m[0][c]));
    }
    std::string text = MatrixLine("", inversions, "");
    for (int r = 0; r < 12; ++r) {
        std::vector<std::string> names;
        for (int c = 0; c < 12; ++c)
            names.push_back(ClassName(m[r][c]));
        text += MatrixLine("P" + level(m[r][0]), names, "R" + level(m[r][0]));
    }
    text += MatrixLine("", retrogradeInversions, "");
    std::fputs(text.c_str(), stdout);
    return 0;
}

int Play(const Arguments& a, int argc, char** argv)
{
    const PlaySettings settings = PlayingOf(a);
    auto phrase = Loaded(a.in);
    QCoreApplication app(argc, argv); // playback runs on its event loop
    return PlayPhrase(std::move(phrase), settings);
}

int Render(const Arguments& a)
{
    if (a.out != "-" && !HasExtension(a.out, ".wav"))
        throw BadValue("OUT must be a .wav file (or - for standard output), not \"" + a.out + "\".");
    const PlaySettings settings = PlayingOf(a);
    const auto phrase = Loaded(a.in);
    phrase->Repeating = settings.repeats > 0;
    phrase->RepeatCount = settings.repeats;
    const TPlaybackRecording played =
        RecordPlayback(*phrase, settings.semitones, settings.tempo, kMinVelocity, kMaxVelocity, kLongestRender);
    if (!played.Complete)
        throw BadValue("The playback lasts more than a WAV file holds (6 h 12 min at 48 kHz).");
    platform::RenderOptions options;
    options.soundfont = a.soundfont;
    const auto messages = platform::TimedMessages(played.Messages);
    const platform::Nanos length = played.Length + kRenderTail;
    std::string problem;
    if (a.out == "-") {
        problem = platform::RenderWav(messages, length, options,
                                      [](const void* data, std::size_t size) { WriteToStandardOutput(data, size); });
    } else {
        platform::FileWriter file(a.out); // the old file stays until the new one is whole
        problem = platform::RenderWav(messages, length, options,
                                      [&](const void* data, std::size_t size) { file.Write(data, size); });
        if (problem.empty())
            file.Commit();
    }
    if (!problem.empty())
        throw std::runtime_error(problem);
    return 0;
}

// ---- The command line.

// Each operation as an option of `transform`: when parsed, in the order
// given, its values are read and its step queued.
void AddOperations(CLI::App& transform, Arguments& a)
{
    for (const Operation& op : kOperations) {
        const Operation* o = &op;
        std::istringstream names(o->values);
        const auto values = std::distance(std::istream_iterator<std::string>(names), std::istream_iterator<std::string>());
        const auto queue = [&a, o](const std::vector<std::string>& texts) {
            a.steps.push_back(o->make(Given(o->option, o->values, texts)));
        };
        if (values == 0) {
            transform.add_flag_function(o->option, [queue](int64_t) { queue({}); }, o->help)
                ->trigger_on_parse()
                ->disable_flag_override();
        } else {
            transform.add_option_function<std::vector<std::string>>(o->option, queue, o->help)
                ->type_size(static_cast<int>(values))
                ->expected(1)
                ->trigger_on_parse()
                ->type_name(o->values);
        }
    }
}

const char* const kCommands[] = {"devices", "row", "transform", "show", "matrix", "play", "render"};

std::string CommandNames()
{
    std::string names;
    for (const char* c : kCommands)
        names += std::string(names.empty() ? "" : ", ") + c;
    return names;
}

// "-o FILE" and "--format": where OUT may be "-".
void AddOut(CLI::App& command, Arguments& a, const char* what)
{
    command.add_option("-o,--output", a.out, what)->required()->type_name("OUT");
    command.add_option("--format", a.format, "The kind of file written to -: tnd or mid")->type_name("KIND");
}

void AddPlaying(CLI::App& command, Arguments& a)
{
    command.add_option("--tempo", a.tempo, "Tempo in percent: 200 twice as fast (default 100)")->type_name("PERCENT");
    command.add_option("--transpose", a.semitones, "Semitones up (or down, below 0), pitches held to 0..127")
        ->type_name("N");
    command.add_option("--repeat", a.repeats, "Passes after the first (default 0)")->type_name("K");
}

// Qt's own remarks ("XDG_RUNTIME_DIR not set") are no concern of a user's;
// RSD_DEBUG=1 shows them.
void QtMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    platform::ReportDebug("Qt: " + message.toStdString());
}

int Run(int argc, char** argv)
{
    qInstallMessageHandler(QtMessages);
    AnswerForTheCommandLine();
    Arguments a;
    std::function<int()> run;
    CLI::App app{"rsd: make, reshape, see, hear and render musical phrases (.tnd dumps or .mid files).", "rsd"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("rsd ") + RSD_VERSION);
    app.footer("Exit status: 0 done, 1 a problem (said on stderr), 2 a command line that cannot be parsed.\n"
               "Each command has --help.");

    auto* devices = app.add_subcommand("devices", "List the MIDI outputs with their numbers");
    devices->callback([&] { run = [&] { return Devices(a); }; });

    auto* row = app.add_subcommand("row", "Make a twelve-tone row: each pitch class once, in random order, with "
                                          "random durations and velocities");
    auto* octave = row->add_option("--octave", a.octave, "Its pitches are 12 x N to 12 x N + 11 (1..9, default 5)")
                       ->type_name("N");
    row->add_flag("--spread", a.spread, "Each pitch class in one of four octaves, pitches 48..95")->excludes(octave);
    row->add_option("--seed", a.seed, "The same seed makes the same row, on every machine")->type_name("S");
    AddOut(*row, a, "The row's file: .tnd, .mid, or - for standard output");
    row->footer("Example: rsd row --seed 7 -o row.mid");
    row->callback([&] { run = [&] { return Row(a); }; });

    auto* transform = app.add_subcommand("transform", "Reshape a phrase with the operations given, in their order");
    transform->add_option("IN", a.in, "The phrase: .tnd, .mid, or - for standard input")->required();
    AddOut(*transform, a, "Where the result goes: .tnd, .mid, or - (then as IN, unless --format)");
    transform->add_option("--seed", a.seed, "Seed for the random operations: the same seed, the same result")
        ->type_name("S");
    AddOperations(*transform, a);
    transform->footer("Example: rsd transform row.tnd -o row-ri.tnd --reverse --invert 48 84");
    transform->callback([&] { run = [&] { return Transform(a); }; });

    auto* show = app.add_subcommand("show", "Print a phrase's notes, and draw it");
    show->add_option("IN", a.in, "The phrase: .tnd, .mid, or - for standard input")->required();
    show->add_option("--picture", a.picture,
                     "Draw a piano roll to FILE (.svg or .png): time across, pitch up, darker the louder")
        ->type_name("FILE");
    show->callback([&] { run = [&] { return Show(a, argc, argv); }; });

    auto* matrix = app.add_subcommand("matrix", "Print the 12 x 12 matrix of a twelve-tone row");
    matrix->add_option("IN", a.in, "The row: .tnd, .mid, or - for standard input; rests are left out")->required();
    matrix->footer("Rows read left to right are the prime forms (P), right to left the retrogrades (R); columns read\n"
                   "down are the inversions (I), up the retrograde inversions (RI); numbers count semitones from P0.");
    matrix->callback([&] { run = [&] { return Matrix(a); }; });

    auto* play = app.add_subcommand("play", "Play a phrase on a MIDI output; Ctrl-C stops it at once");
    play->add_option("IN", a.in, "The phrase: .tnd, .mid, or - for standard input")->required();
    play->add_option("--device", a.device, "The MIDI output, as rsd devices numbers them (default 0, the built-in "
                                           "synthesizer)")
        ->type_name("N");
    AddPlaying(*play, a);
    play->callback([&] { run = [&] { return Play(a, argc, argv); }; });

    auto* render = app.add_subcommand("render", "Render a phrase to a WAV file through the built-in synthesizer, "
                                                "with the playback's timing, faster than real time");
    render->add_option("IN", a.in, "The phrase: .tnd, .mid, or - for standard input")->required();
    render->add_option("-o,--output", a.out, "The WAV file (16-bit stereo, 48 kHz), or - for standard output")
        ->required()
        ->type_name("OUT.wav");
    render->add_option("--soundfont", a.soundfont, "The General MIDI soundfont to play with")
        ->type_name("SF2")
        ->default_str(platform::kDefaultSoundfont);
    AddPlaying(*render, a);
    render->footer("Example: rsd render row.tnd -o row.wav");
    render->callback([&] { run = [&] { return Render(a); }; });

    // Which command the words name, for messages.
    std::string command = "rsd";
    for (int i = 1; i < argc; ++i)
        if (std::find_if(std::begin(kCommands), std::end(kCommands),
                         [&](const char* c) { return std::strcmp(c, argv[i]) == 0; }) != std::end(kCommands)) {
            command += std::string(" ") + argv[i];
            break;
        }
    const auto usage = [&](const std::string& problem) {
        std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", command.c_str(), problem.c_str(), command.c_str());
        return kUsage;
    };
    const auto failure = [&](const std::string& problem) {
        std::string line = problem;
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "%s: %s\n", command.c_str(), line.c_str());
        return kFailed;
    };

    if (argc < 2)
        return usage("a command is needed: " + CommandNames());
    if (argv[1][0] != '-' && command == "rsd")
        return usage("there is no command \"" + std::string(argv[1]) + "\"; the commands are " + CommandNames());
    try {
        app.parse(argc, argv);
        return run ? run() : 0;
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

} // namespace
} // namespace rsd

int main(int argc, char** argv) { return rsd::Run(argc, argv); }
