#pragma once
// rsd's commands. Each `Add…` puts one subcommand, its options and its help
// on the command line; once the whole line has parsed, the chosen command's
// work is left in `run`. A command returns its exit status, or raises:
// BadOption (a value the command line gave that cannot be used, checked as
// the line is parsed where it can be) ends it with status 2; BadValue and
// the component's errors with status 1; each with one line.

#include "cli/Operations.h"
#include "cli/PhraseIO.h"
#include "devices/MidiFluidSynth.h"
#include "theory/RowFinder.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// What the command line gave, as text until a command reads it. Every
// command keeps its options here, so that the options commands share are
// taken the same way by each.
struct Arguments {
    std::string in, out, format, seed, octave, picture, notation;
    std::string device = "0", semitones = "0", tempo = "100", repeats = "0";
    std::string soundfont = devices::kDefaultSoundfont;
    // Which notes of a MIDI IN are taken; how a MIDI OUT is written.
    int32_t track = 0, channel = 0, bpm = 0;
    // Which parts and voices of a score are taken, from 1 (0: every one,
    // or the first where one line is taken).
    int32_t part = 0, voice = 0;
    std::string chord = "highest", timeSignature;
    bool spread = false;
    // How a score is written.
    std::string spelling, title;
    // The row commands.
    std::string from, labels = "given", label, duration, velocity;
    bool numbers = false, flats = false, json = false;
    // Rows in scores: the score, which streams, the annotated copy.
    std::string piece, across = "none", annotate;
    bool multiplied = false, uncovered = false;
    std::vector<Step> steps;
    // For the commands that start a Qt application.
    int argc = 0;
    char** argv = nullptr;
};

// The work of the command chosen, run after parsing.
using Runner = std::function<int()>;
using AddCommand = CLI::App* (*)(CLI::App& app, Arguments& a, Runner& run);

CLI::App* AddDevices(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddRow(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddTransform(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddShow(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddMatrix(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddForm(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddAnalyse(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddSearch(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddSet(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddFind(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddArray(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddPlay(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddRender(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddExport(CLI::App& app, Arguments& a, Runner& run);

// How a score is written (Export.cpp): "--flats" and "--spelling RULE",
// which must not say different things, and the writer's options they give.
void AddSpelling(CLI::App& command, Arguments& a);
formats::ScoreWriteOptions ScoreWriteOptionsOf(const Arguments& a);
// A phrase as a score (formats::NotatedScore), on the grid of the tempo,
// metre and key a MIDI file said (`carried`), with --bpm and
// --time-signature over them.
score::Score PhraseAsScore(const TMidiArray& phrase, const TMidiFileMeta& carried, const Arguments& a,
                           score::QuantizeReport* report = nullptr);
// A score with --bpm (one tempo) and --time-signature (one metre) over its
// own, where given. Raises std::invalid_argument for a score that can no
// longer be.
void Reframe(score::Score& s, const Arguments& a);
// The score written to OUT, a file or "-", by the score writer of `kind`,
// replacing a file only once whole.
void WriteScoreOut(const score::Score& s, const Arguments& a, FileKind kind);

// show --notation FILE (Export.cpp): the option, checked as the line is
// parsed; the check of the score's length, once IN is loaded (BadValue past
// the bars that lilypond is given); and the score engraved by lilypond
// (formats/Engraving.h), raising BadValue when it is missing, or past its
// time or memory.
void AddNotationOption(CLI::App& show, Arguments& a);
void CheckNotationScore(const TMidiArray& phrase, const Arguments& a);
void DrawNotation(const TMidiArray& phrase, const Arguments& a);

// ---- Shared by the row commands (Rows.cpp).

// `rsd row`'s work: a row phrase written to a.out (its classes a.from, if
// given), with the octave, seed and MIDI options of `rsd row`.
int WriteRow(const Arguments& a);
// --numbers and --flats, and a pitch class as they name it: "C#", "Db" or
// "1"; 10 and 11 as T and E.
void AddNaming(CLI::App& command, Arguments& a);
std::string ClassText(int32_t pitchClass, const Arguments& a);
std::string ClassNumber(int32_t pitchClass);
// "ROW" (a.in) as the row commands take it, with the import options; and
// the row it names: typed in (always with a space or a comma), or a file of
// exactly the twelve notes of a row. Raises ENotARow, or as the loaders do.
void AddRowIn(CLI::App& command, Arguments& a, bool parts = true);
bool IsTypedRow(const std::string& in);
theory::PitchClassRow RowIn(const Arguments& a);
// "--labels given|c", and which it is.
void AddLabels(CLI::App& command, Arguments& a);
theory::Labels LabelsOf(const Arguments& a);
// "--across voices|parts", and which it is.
void AddAcross(CLI::App& command, Arguments& a);
theory::Across AcrossOf(const Arguments& a);

// ---- Shared by the commands. Each option's value is checked as the line is
// parsed, before any work: a value that cannot be used is refused with
// BadOption, the sentence naming the option, the value and what it must be.

// The formats a command's OUT may be of.
using Kinds = std::vector<const formats::Format*>;
// "-o FILE" and "--format" for a file of one of `kinds` (by default those
// that hold a phrase), where OUT may be "-". An OUT of no such kind, a
// --format of none, or a --format that is not OUT's kind is refused; `dash`
// is how the refusal says that "-" may stand for OUT. A command may make -o
// optional (its option's required(false)): then only an OUT given is checked.
void AddOut(CLI::App& command, Arguments& a, const std::string& what, const Kinds& kinds = formats::PhraseWriters(),
            const std::string& dash = "or - where it may be");
// How help names the files of a phrase, from the table of formats: ".tnd,
// .mid, or - for standard input" (an IN), "... standard output" (an OUT).
std::string PhraseIns();
std::string PhraseOuts();
// The kind of file "-" stands for: --format's, of `kinds`, if given; else
// `otherwise`.
FileKind DashKind(const Arguments& a, FileKind otherwise, const Kinds& kinds = formats::PhraseWriters());
std::optional<uint64_t> SeedOf(const Arguments& a);
// A whole number from lo to hi, checked as the line is parsed (an empty
// one is refused as such once the line is parsed).
CLI::Option* Ranged(CLI::Option* option, const char* what, int64_t lo, int64_t hi);
// A check of the values together, once the command's line is parsed; the
// checks of a command run in the order they were added.
void OnceParsed(CLI::App& command, std::function<void()> check);
// "IN" and the options that say which notes of a MIDI file or a score are
// taken.
void AddIn(CLI::App& command, Arguments& a, const std::string& what);
// Just the import options of AddIn: --track, --channel, --chord, --part and
// --voice; without `parts`, no --part and --voice (a command whose --part
// and --voice choose from another file than its ROW adds its own).
void AddImportOptions(CLI::App& command, Arguments& a, bool parts = true);
// IN loaded into a new component: a phrase as it is, a MIDI file as the
// import takes it, or one voice of a score (the first part's first, or the
// one --part and --voice choose; of a MIDI file where they are given);
// `result` receives the kind read and what the import left out (of a
// score, its Meta), which is also said in one line on stderr.
std::unique_ptr<TMidiArray> Loaded(const Arguments& a, LoadResult* result = nullptr);
// The same, of IN opened already.
std::unique_ptr<TMidiArray> Loaded(const Arguments& a, Input& in, LoadResult* result = nullptr);
// "--time-signature BEATS/UNIT" (as 3/4), described by `what`.
void AddTimeSignature(CLI::App& command, Arguments& a, const std::string& what);
// "--bpm N", described by `what`, whose value `check` reads, raising
// BadOption for one that cannot be used.
void AddBpm(CLI::App& command, Arguments& a, const std::string& what, void (*check)(const std::string& value));
// "--time-signature" and "--bpm", for the commands that write a MIDI file.
void AddMidiOut(CLI::App& command, Arguments& a);
// How a MIDI OUT is written: what `carried` says (from a MIDI IN), with
// --time-signature and --bpm over it.
TMidiFileOptions MidiOutOf(const Arguments& a, const TMidiFileMeta& carried = {});

} // namespace cli
