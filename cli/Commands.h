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
    bool flats = false; // notes named with flats (Db4), not sharps (C#4)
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
CLI::App* AddPlay(CLI::App& app, Arguments& a, Runner& run);
CLI::App* AddRender(CLI::App& app, Arguments& a, Runner& run);

// ---- Shared by the commands.

// "-o FILE" and "--format": where OUT may be "-". Once the command's line is
// parsed, an OUT of no known kind, or a --format that is not OUT's kind, is
// refused with BadOption.
void AddOut(CLI::App& command, Arguments& a, const char* what);
// The kind of file "-" stands for: --format if given, else `otherwise`.
FileKind DashKind(const Arguments& a, FileKind otherwise);
// Refuses an OUT of no known kind (BadOption) before any work is done.
void CheckOut(const std::string& out);
std::optional<uint64_t> SeedOf(const Arguments& a);
// IN loaded into a new component; `kind` receives the kind read.
std::unique_ptr<TMidiArray> Loaded(const std::string& in, FileKind* kind = nullptr);

} // namespace rsd
