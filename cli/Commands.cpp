// The commands that make, reshape, show, play and render a phrase; the row
// commands are in Rows.cpp.

#include "cli/Commands.h"

#include "cli/PianoRoll.h"
#include "cli/Playing.h"
#include "cli/Scores.h"
#include "cli/Values.h"
#include "devices/MidiSystemDevices.h"
#include "devices/SynthRender.h"
#include "formats/Files.h"
#include "formats/ScoreChoice.h"
#include "phrase/PhraseScore.h"
#include "phrase/PlaybackRecording.h"
#include "phrase/TempoScaling.h"
#include "platform/FileIO.h"
#include "platform/Quoting.h"
#include "theory/Pitch.h"
#include "theory/PitchNames.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>

namespace cli {
namespace {

using namespace std::chrono_literals;

// Velocities as a MIDI file holds what plays: from 1, so no note-on is
// taken for a note-off.
constexpr int32_t kMinVelocity = 1, kMaxVelocity = 127;

constexpr int64_t kMaxInt = INT32_MAX;

PlaySettings PlayingOf(const Arguments& a)
{
    PlaySettings s;
    s.device = Integer("--device", a.device, 0, kMaxInt);
    s.semitones = Integer("--transpose", a.semitones, -127, 127);
    s.tempo = Integer("--tempo", a.tempo, 1, kMaxInt);
    s.repeats = Integer("--repeat", a.repeats, 0, kMaxInt);
    s.spelling = a.flats ? theory::Spelling::Flats : theory::Spelling::Sharps;
    return s;
}

void AddPlaying(CLI::App& command, Arguments& a)
{
    Ranged(command.add_option("--tempo", a.tempo, "Tempo in percent, 1..2147483647: 200 twice as fast (default 100)"),
           "--tempo", 1, kMaxInt)
        ->type_name("PERCENT");
    Ranged(command.add_option("--transpose", a.semitones,
                              "Semitones up (or down, below 0), -127..127; notes held to 0..126, rests stay "
                              "silent"),
           "--transpose", -127, 127)
        ->type_name("N");
    Ranged(command.add_option("--repeat", a.repeats, "Passes after the first, 0..2147483647 (default 0)"), "--repeat",
           0, kMaxInt)
        ->type_name("K");
}

int Devices()
{
    devices::UseSystemMidiDevices();
    for (const platform::MidiDeviceInfo& d : platform::ListMidiOutputs())
        std::printf("%d  %s\n", d.number, platform::PrintableName(d.name).c_str());
    return 0;
}

// What transform may write: a phrase, or a score.
Kinds TransformOuts()
{
    Kinds kinds = formats::PhraseWriters();
    for (const formats::Format* f : formats::ScoreWriters())
        if (std::find(kinds.begin(), kinds.end(), f) == kinds.end())
            kinds.push_back(f);
    return kinds;
}

int Transform(const Arguments& a)
{
    const auto seed = SeedOf(a);
    Input in(a.in);
    CheckChoice(a, in.Format());
    // "-" is written as IN is, where it can be; a compressed score as a plain one.
    const FileKind read = in.Format().id == FileKind::CompressedMusicXml ? FileKind::MusicXml : in.Format().id;
    const formats::Format& out =
        formats::FormatOf(a.out == "-" ? DashKind(a, read, TransformOuts()) : KindOf(a.out, "OUT", TransformOuts()));
    if (out.writeScore && ReadsAsScore(a, in.Format(), !out.writePhrase)) {
        // Every voice chosen, reshaped in the score's time. A MIDI file
        // written keeps the moments as played; a score written puts them
        // on a musician's grid.
        const bool midi = out.id == FileKind::MidiFile;
        score::Score s = LoadedScore(a, in, midi, false);
        s = TransformVoices(std::move(s), ChoiceOf(a), a.steps, seed,
                            midi ? score::Fraction(1, 3840) : score::Fraction(0));
        Reframe(s, a);
        WriteScoreOut(s, a, out.id);
        return 0;
    }
    LoadResult loaded;
    const auto phrase = Loaded(a, in, &loaded);
    // Once the component is made: it seeds the random source from the clock.
    if (seed)
        SeedRandom(*seed);
    for (const Step& step : a.steps)
        step(*phrase);
    if (out.writePhrase) {
        SavePhrase(*phrase, a.out, out.id, MidiOutOf(a, loaded.import.Meta));
    } else {
        score::Score s = PhraseAsScore(*phrase, loaded.import.Meta, a);
        s.title = a.in == "-" ? "" : platform::PrintableName(a.in.substr(a.in.rfind('/') + 1));
        WriteScoreOut(s, a, out.id);
    }
    return 0;
}

int Show(const Arguments& a)
{
    Input in(a.in);
    CheckChoice(a, in.Format());
    std::unique_ptr<TMidiArray> phrase;
    if (ReadsAsScore(a, in.Format(), false)) {
        // Every part, then the table of the one line taken, as it sounds.
        // (The listing names the parts and voices the table leaves out.)
        formats::ScoreChoice read, left;
        const score::Score s = LoadedScore(a, in, true, false, &read);
        const formats::VoiceChoice choice{std::max(a.part, 1), std::max(a.voice, 1)};
        phrase = std::make_unique<TMidiArray>(nullptr);
        phrase::TakeIn(*phrase, formats::PhraseOfVoice(s, choice,
                                                       a.chord == "lowest" ? TMidiImportOptions::ChordNote::Lowest
                                                                           : TMidiImportOptions::ChordNote::Highest,
                                                       in.Described(), &left));
        left.PartsLeftOut = left.VoicesLeftOut = 0;
        left.NotesLeftOut = 0;
        left.Read = read.Read;
        SayLeftOut(a, left.Summary());
        PrintParts(s);
        std::printf("\npart %d, voice %d:\n", choice.part, choice.voice);
    } else {
        phrase = Loaded(a, in);
    }
    CheckNotationScore(*phrase, a);
    const theory::Spelling spelling = a.flats ? theory::Spelling::Flats : theory::Spelling::Sharps;
    // Each slot's note named as it sounds, its pitch beside it; when it
    // starts, as playback times it.
    std::printf("%5s %11s  %-8s %5s %9s %8s\n", "index", "start (s)", "note", "pitch", "duration", "velocity");
    int64_t start = 0; // ms
    for (int32_t i = 0; i < phrase->Slots(); ++i) {
        const int32_t pitch = phrase->Pitches[i];
        const int32_t note = theory::NoteOfPitch(pitch);
        const std::string name = pitch > 0 ? theory::NoteName(note, spelling) : "rest";
        const std::string number = pitch > 0 ? std::to_string(note) : "";
        std::printf("%5d %11.3f  %-4s %3s %5d %9d %8d\n", i, static_cast<double>(start) / 1000, name.c_str(),
                    number.c_str(), pitch, phrase->Durations[i], phrase->Velocities[i]);
        start += phrase::ScaleDuration(phrase->Durations[i], 100);
    }
    std::printf("%d notes, %s\n", phrase->Slots(), LengthText(start).c_str());
    if (!a.picture.empty()) {
        // Pictures need fonts, and so a GUI application; never a window.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int argc = a.argc;
        QGuiApplication app(argc, a.argv);
        const std::string title = a.in == "-" ? "standard input" : a.in.substr(a.in.rfind('/') + 1);
        DrawPianoRoll(*phrase, title, a.picture);
    }
    DrawNotation(*phrase, a);
    return 0;
}

// Every part and voice of IN's score that --part and --voice choose, as it
// sounds, each chord's notes on lines of their own.
std::unique_ptr<TMidiEnsemble> LinesOf(const Arguments& a, Input& in)
{
    const score::Score s = LoadedScore(a, in, true, true);
    auto lines = std::make_unique<TMidiEnsemble>(nullptr);
    phrase::TakeScore(*lines, s);
    return lines;
}

int Play(const Arguments& a)
{
    const PlaySettings settings = PlayingOf(a);
    Input in(a.in);
    CheckChoice(a, in.Format());
    if (ReadsAsScore(a, in.Format(), true)) {
        auto lines = LinesOf(a, in);
        int argc = a.argc;
        QCoreApplication app(argc, a.argv); // playback runs on its event loop
        return PlayLines(std::move(lines), settings);
    }
    auto phrase = Loaded(a, in);
    TransposeNotes(*phrase, settings.semitones);
    PlaySettings moved = settings;
    moved.semitones = 0;
    int argc = a.argc;
    QCoreApplication app(argc, a.argv); // playback runs on its event loop
    return PlayPhrase(std::move(phrase), moved);
}

int Render(const Arguments& a)
{
    const PlaySettings settings = PlayingOf(a);
    Input in(a.in);
    CheckChoice(a, in.Format());
    TPlaybackRecording played;
    if (ReadsAsScore(a, in.Format(), true)) {
        const auto lines = LinesOf(a, in);
        lines->Repeating = settings.repeats > 0;
        lines->RepeatCount = settings.repeats;
        played = RecordPlayback(*lines, settings.semitones, settings.tempo, kMinVelocity, kMaxVelocity, devices::kLongestRender);
    } else {
        const auto phrase = Loaded(a, in);
        phrase->Repeating = settings.repeats > 0;
        phrase->RepeatCount = settings.repeats;
        TransposeNotes(*phrase, settings.semitones);
        played = RecordPlayback(*phrase, 0, settings.tempo, kMinVelocity, kMaxVelocity, devices::kLongestRender);
    }
    if (!played.Complete)
        throw BadValue("The playback lasts more than a WAV file holds (6 h 12 min at 48 kHz).");
    devices::RenderOptions options;
    options.soundfont = a.soundfont;
    const auto messages = devices::TimedMessages(played.Messages);
    const platform::Nanos length = played.Length + devices::kRenderTail;
    std::string problem;
    if (a.out == "-") {
        problem = devices::RenderWav(messages, length, options, [](const void* data, std::size_t size) {
            formats::WriteToStandardOutput(data, size);
        });
    } else {
        platform::FileWriter file(a.out); // the old file stays until the new one is whole
        problem = devices::RenderWav(messages, length, options,
                                      [&](const void* data, std::size_t size) { file.Write(data, size); });
        if (problem.empty())
            file.Commit();
    }
    if (!problem.empty())
        throw std::runtime_error(problem);
    return 0;
}

} // namespace

// ---- Shared by the commands.

namespace {

// A --format names a format of `kinds` by its first extension.
std::optional<FileKind> FormatOf(const std::string& format, const Kinds& kinds)
{
    if (const formats::Format* f = formats::FormatOfKey(format);
        f && std::find(kinds.begin(), kinds.end(), f) != kinds.end())
        return f->id;
    return std::nullopt;
}

} // namespace

std::string PhraseIns()
{
    return formats::WrittenExtensionsText(Readers()) + ", or - for standard input";
}

std::string PhraseOuts()
{
    return formats::WrittenExtensionsText(formats::PhraseWriters()) + ", or - for standard output";
}

void AddOut(CLI::App& command, Arguments& a, const std::string& what, const Kinds& kinds, const std::string& dash)
{
    command.add_option("-o,--output", a.out, what)->required()->type_name("OUT");
    command
        .add_option("--format", a.format,
                    "The kind of file written to -: " + formats::KeysText(kinds) +
                        "; a file named by OUT must be of that kind")
        ->type_name("KIND");
    // Both known once the line is parsed, and refused before any work.
    OnceParsed(command, [&a, kinds, dash] {
        if (a.out.empty())
            return; // not given, where a command makes -o optional
        if (a.out != "-")
            KindOf(a.out, "OUT", kinds, dash);
        if (a.format.empty())
            return;
        const FileKind given = DashKind(a, kinds.front()->id, kinds);
        if (a.out != "-" && given != KindOf(a.out, "OUT", kinds, dash))
            throw BadOption("--format " + a.format + " disagrees with OUT " + platform::QuotedName(a.out) +
                            "; give one or the other.");
    });
}

FileKind DashKind(const Arguments& a, FileKind otherwise, const Kinds& kinds)
{
    if (a.format.empty())
        return otherwise;
    if (const auto kind = FormatOf(a.format, kinds))
        return *kind;
    throw BadOption("--format must be " + formats::KeysText(kinds) + ", not \"" + a.format + "\".");
}

CLI::Option* Ranged(CLI::Option* option, const char* what, int64_t lo, int64_t hi)
{
    return option->each([what, lo, hi](const std::string& text) {
        if (!text.empty())
            Integer(what, text, lo, hi);
    });
}

void OnceParsed(CLI::App& command, std::function<void()> check)
{
    // CLI11 keeps one such callback a command: it runs the command's list.
    static std::map<const CLI::App*, std::vector<std::function<void()>>> checks;
    std::vector<std::function<void()>>& list = checks[&command];
    list.push_back(std::move(check));
    command.parse_complete_callback([&list] {
        for (const std::function<void()>& c : list)
            c();
    });
}


std::optional<uint64_t> SeedOf(const Arguments& a)
{
    if (a.seed.empty())
        return std::nullopt;
    return Seed("--seed", a.seed);
}

void AddIn(CLI::App& command, Arguments& a, const std::string& what)
{
    command.add_option("IN", a.in, what)->required();
    AddImportOptions(command, a);
}

void AddImportOptions(CLI::App& command, Arguments& a, bool parts)
{
    // Without --part and --voice, the row is not the only file.
    const std::string ofMidi = parts ? "Of a MIDI file" : "Of ROW as a MIDI file";
    command.add_option("--track", a.track, ofMidi + ", only the notes of track N (from 1; default all)")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    command.add_option("--channel", a.channel,
                       ofMidi + ", only the notes of channel N (1..16; default the lowest with notes)")
        ->type_name("N")
        ->check(CLI::Range(1, 16));
    command.add_option("--chord", a.chord, "Of notes that start together, the one kept where one line is taken "
                                           "(default highest)")
        ->type_name("highest|lowest")
        ->check(CLI::IsMember({"highest", "lowest"}));
    if (!parts) {
        OnceParsed(command, [&a] {
            if (a.in != "-" && !a.in.empty())
                if (const formats::Format* f = formats::FormatOfName(a.in); f && (f->readPhrase || f->readScore)) {
                    Arguments tracks = a; // --part and --voice are another file's
                    tracks.part = tracks.voice = 0;
                    CheckChoice(tracks, *f);
                }
        });
        return;
    }
    command.add_option("--part", a.part, "Of a score, only part N (from 1; a MIDI file's parts are its tracks and channels)")
        ->type_name("N")
        ->check(CLI::Range(1, INT32_MAX));
    command.add_option("--voice", a.voice, "Of each part taken, only voice N (from 1)")
        ->type_name("N")
        ->check(CLI::Range(1, INT32_MAX));
    OnceParsed(command, [&a] {
        if ((a.part > 0 || a.voice > 0) && (a.track > 0 || a.channel > 0))
            throw BadOption("--part and --voice choose from a score, --track and --channel from a MIDI file's notes; "
                            "give one or the other.");
        if (a.in != "-" && !a.in.empty())
            if (const formats::Format* f = formats::FormatOfName(a.in); f && (f->readPhrase || f->readScore))
                CheckChoice(a, *f);
    });
}

std::unique_ptr<TMidiArray> Loaded(const Arguments& a, LoadResult* result)
{
    Input in(a.in);
    return Loaded(a, in, result);
}

std::unique_ptr<TMidiArray> Loaded(const Arguments& a, Input& in, LoadResult* result)
{
    CheckChoice(a, in.Format());
    TMidiImportOptions options;
    options.Track = a.track;
    options.Channel = a.channel;
    options.Chord =
        a.chord == "lowest" ? TMidiImportOptions::TChordNote::Lowest : TMidiImportOptions::TChordNote::Highest;
    auto phrase = std::make_unique<TMidiArray>(nullptr);
    LoadResult read;
    read.kind = in.Format().id;
    std::string left;
    if (ReadsAsScore(a, in.Format(), false)) {
        const formats::VoiceChoice choice = ChoiceOf(a);
        TScoreImport taken = phrase->LoadScoreFromSource(in.Source(), in.Format().id, std::max(choice.part, 1),
                                                         std::max(choice.voice, 1), options.Chord);
        read.import.Meta = taken.Meta;
        left = taken.Summary();
    } else {
        read.import = phrase->LoadFromSource(in.Source(), in.Format().id, options);
        left = read.import.Summary();
    }
    // Whatever an import leaves out is said, never dropped in silence.
    if (!left.empty())
        std::fprintf(stderr, "rsd: %s: %s\n", a.in == "-" ? "standard input" : platform::PrintableName(a.in).c_str(),
                     left.c_str());
    if (result != nullptr)
        *result = std::move(read);
    return phrase;
}

void AddTimeSignature(CLI::App& command, Arguments& a, const std::string& what)
{
    command.add_option("--time-signature", a.timeSignature, what)
        ->type_name("BEATS/UNIT")
        ->each([](const std::string& value) {
            try {
                theory::ParseTimeSignature(value);
            } catch (const std::invalid_argument& problem) {
                throw BadOption(std::string("--time-signature: ") + problem.what() + ".");
            }
        });
}

void AddBpm(CLI::App& command, Arguments& a, const std::string& what, void (*check)(const std::string& value))
{
    command.add_option("--bpm", a.bpm, what)->type_name("N")->each(check);
}

void AddMidiOut(CLI::App& command, Arguments& a)
{
    AddTimeSignature(command, a, "The time signature a .mid OUT is written in (default 4/4, or IN's)");
    AddBpm(command, a,
           "Quarter notes a minute of a .mid OUT, to the millisecond (default: a beat the durations suggest, or "
           "IN's tempo)",
           [](const std::string& value) {
               int32_t bpm = 0;
               const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), bpm);
               try {
                   if (value.empty() || error != std::errc() || end != value.data() + value.size())
                       throw std::invalid_argument("a tempo is a whole number of beats a minute");
                   theory::BeatOfBpm(bpm);
               } catch (const std::invalid_argument& problem) {
                   throw BadOption(std::string("--bpm: ") + problem.what() + ".");
               }
           });
}

TMidiFileOptions MidiOutOf(const Arguments& a, const TMidiFileMeta& carried)
{
    TMidiFileOptions options;
    options.Meta = carried;
    if (!a.timeSignature.empty())
        options.Meta.TimeSignature = theory::ParseTimeSignature(a.timeSignature);
    if (a.bpm > 0)
        options.Meta.Tempo = theory::BeatOfBpm(a.bpm) * 1000;
    return options;
}

// ---- The commands on the command line.

CLI::App* AddDevices(CLI::App& app, Arguments&, Runner& run)
{
    auto* devices = app.add_subcommand("devices", "List the MIDI outputs with their numbers");
    devices->callback([&run] { run = [] { return Devices(); }; });
    return devices;
}

CLI::App* AddTransform(CLI::App& app, Arguments& a, Runner& run)
{
    auto* transform = app.add_subcommand("transform", "Reshape a phrase, or each voice of a score, with the "
                                                      "operations given, in their order");
    AddIn(*transform, a, "The phrase or score: " + PhraseIns());
    AddOut(*transform, a,
           "Where the result goes: " + formats::WrittenExtensionsText(TransformOuts()) +
               ", or - (then as IN, unless --format)",
           TransformOuts());
    transform->add_option("--seed", a.seed, "Seed for the random operations: the same seed, the same result")
        ->type_name("S")
        ->each([](const std::string& text) { Seed("--seed", text); });
    AddMidiOut(*transform, a);
    AddSpelling(*transform, a);
    AddOperations(*transform, a.steps);
    transform->footer(
        "The pitch operations (--transpose, --invert, --vary-pitches, --random-pitches) change the notes only: a\n"
        "rest (pitch 0) keeps its place and length, and the reorderings move a rest with its slot. Pitches are\n"
        "MIDI note numbers + 1 (61 sounds C4), or note names. A note, duration or velocity that an operation\n"
        "takes past what can play (notes C-1..G9, at least 5 ms, velocities 1..127) is held there, and a line\n"
        "on standard error says how many.\n"
        "A score (MusicXML, or a MIDI file written as one or with --part or --voice) is reshaped voice by voice,\n"
        "each chord's notes a line of their own, or only the voices --part and --voice choose, the others kept;\n"
        "written as a score, each moment a note no longer stands on goes to the grid. A .tnd takes one voice.\n"
        "--time-signature and --bpm hold for a score OUT as for a .mid.\n"
        "Example: rsd transform row.tnd -o row-ri.tnd --reverse --invert 48 84");
    transform->callback([&] { run = [&] { return Transform(a); }; });
    return transform;
}

CLI::App* AddShow(CLI::App& app, Arguments& a, Runner& run)
{
    auto* show = app.add_subcommand("show", "Print a phrase's notes (of a score, its parts and then one voice's "
                                            "notes), and draw it");
    AddIn(*show, a, "The phrase or score: " + PhraseIns());
    show->add_option("--picture", a.picture,
                     "Draw a piano roll to FILE (.svg or .png): time across, pitch up, darker the louder")
        ->type_name("FILE")
        ->each([](const std::string& name) {
            if (!IsPictureName(name))
                throw BadOption("--picture must name a .svg or .png file, not " + platform::QuotedName(name) + ".");
        });
    AddNotationOption(*show, a);
    show->add_flag("--flats", a.flats, "Name the black keys with flats (Db4), not sharps (C#4)");
    show->footer("Each note is named as it sounds, C4 being MIDI note 60, with its MIDI note number; its pitch, as\n"
                 "the phrase holds it, is one more. A pitch of 0 or below is a rest. Start and length are as\n"
                 "playback times them (no note shorter than 5 ms).\n"
                 "Of a score (MusicXML, or a MIDI file with --part or --voice), the title, bars, metres, keys and\n"
                 "tempi come first, then a line a part, then the notes of the first part's first voice or of\n"
                 "those --part and --voice choose.");
    show->callback([&] { run = [&] { return Show(a); }; });
    return show;
}

CLI::App* AddPlay(CLI::App& app, Arguments& a, Runner& run)
{
    auto* play = app.add_subcommand("play", "Play a phrase, or every part of a score together, on a MIDI output; "
                                            "Ctrl-C stops it at once");
    AddIn(*play, a, "The phrase or score: " + PhraseIns());
    Ranged(play->add_option("--device", a.device, "The MIDI output, as rsd devices numbers them (default 0, the "
                                                  "built-in synthesizer)"),
           "--device", 0, kMaxInt)
        ->type_name("N");
    AddPlaying(*play, a);
    play->add_flag("--flats", a.flats, "Name the black keys with flats (Db4), not sharps (C#4)");
    play->footer("The progress line names each note as it sounds (C4 is MIDI note 60). The time left is counted\n"
                 "in whole milliseconds and held at its largest figure, never wrapped, however many repeats.\n"
                 "A score (MusicXML, or a MIDI file unless --track or --channel take one line of it) plays every\n"
                 "part, or those --part and --voice choose: each part's program on its channel, every voice and\n"
                 "every note of its chords from one start.");
    play->callback([&] { run = [&] { return Play(a); }; });
    return play;
}

CLI::App* AddRender(CLI::App& app, Arguments& a, Runner& run)
{
    auto* render = app.add_subcommand("render", "Render a phrase, or every part of a score, to a WAV file through the "
                                                "built-in synthesizer, with the playback's timing, faster than real "
                                                "time");
    AddIn(*render, a, "The phrase or score: " + PhraseIns());
    render->add_option("-o,--output", a.out, "The WAV file (16-bit stereo, 48 kHz), or - for standard output")
        ->required()
        ->type_name("OUT.wav");
    render->add_option("--soundfont", a.soundfont, "The General MIDI soundfont to play with")
        ->type_name("SF2")
        ->default_str(devices::kDefaultSoundfont);
    AddPlaying(*render, a);
    OnceParsed(*render, [&a] {
        if (a.out != "-" && !HasExtension(a.out, ".wav"))
            throw BadOption("OUT must be a .wav file (or - for standard output), not " + platform::QuotedName(a.out) +
                            ".");
    });
    render->footer("Example: rsd render row.tnd -o row.wav");
    render->callback([&] { run = [&] { return Render(a); }; });
    return render;
}

} // namespace cli
