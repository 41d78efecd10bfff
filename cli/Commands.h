#pragma once
// rsd's commands. Each `Add…` puts one subcommand, its options and its help
// on the command line; once the whole line has parsed, the chosen command's
// work is left in `run`. A command returns its exit status, or raises:
// BadValue and the component's errors end it with status 1 and one line.

#include "cli/Operations.h"
#include "cli/PhraseIO.h"
#include "devices/MidiFluidSynth.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rsd {

// What the command line gave, as text until a command reads it.
struct Arguments {
    std::string in, out, format, seed, octave, picture;
    std::string device = "0", semitones = "0", tempo = "100", repeats = "0";
    std::string soundfont = platform::kDefaultSoundfont;
    bool spread = false;
    // The row commands.
    std::string from, labels = "given", label, duration, velocity;
    bool numbers = false, flats = false, json = false;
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
CLI::App* AddPlay(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddRender(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddExport(CLI::App& app, Arguments& a, Runner& run);

// show --notation FILE (Export.cpp): the option; its check, before any work;
// and the score engraved by lilypond, raising BadValue when it is missing.
void AddNotationOption(CLI::App& show);
void CheckNotationOption();
void DrawNotation(const TMidiArray& phrase, const std::string& in);

// ---- Shared by the commands.

// "-o FILE" and "--format": where OUT may be "-".
void AddOut(CLI::App& command, Arguments& a, const char* what);
// The kind of file "-" stands for: --format if given, else `otherwise`.
FileKind DashKind(const Arguments& a, FileKind otherwise);
// Refuses an OUT of no known kind before any work is done.
void CheckOut(const std::string& out);
std::optional<uint64_t> SeedOf(const Arguments& a);
// IN loaded into a new component; `kind` receives the kind read.
std::unique_ptr<TMidiArray> Loaded(const std::string& in, FileKind* kind = nullptr);

} // namespace rsd
