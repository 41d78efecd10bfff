// The twelve-tone commands: a row made, and a row's matrix printed.

#include "cli/Commands.h"

#include "cli/Values.h"

#include <algorithm>
#include <cstdio>

namespace rsd {
namespace {

// A pitch class by its name in the component's spelling: "C", "C#", ... "B".
std::string ClassName(int32_t pitchClass)
{
    const std::string name = NoteNumberToName(pitchClass); // octave 0: "C#0"
    return name.substr(0, name.size() - 1);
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
    SavePhrase(phrase, a.out, dash, MidiOutOf(a));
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
    const auto phrase = Loaded(a);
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

} // namespace

CLI::App* AddRow(CLI::App& app, Arguments& a, Runner& run)
{
    auto* row = app.add_subcommand("row", "Make a twelve-tone row: each pitch class once, in random order, with "
                                          "random durations and velocities");
    auto* octave = row->add_option("--octave", a.octave, "Its pitches are 12 x N to 12 x N + 11 (1..9, default 5)")
                       ->type_name("N");
    row->add_flag("--spread", a.spread, "Each pitch class in one of four octaves, pitches 48..95")->excludes(octave);
    row->add_option("--seed", a.seed, "The same seed makes the same row, on every machine")->type_name("S");
    AddOut(*row, a, "The row's file: .tnd, .mid, or - for standard output");
    AddMidiOut(*row, a);
    row->footer("Example: rsd row --seed 7 -o row.mid");
    row->callback([&] { run = [&] { return Row(a); }; });
    return row;
}

CLI::App* AddMatrix(CLI::App& app, Arguments& a, Runner& run)
{
    auto* matrix = app.add_subcommand("matrix", "Print the 12 x 12 matrix of a twelve-tone row");
    AddIn(*matrix, a, "The row: .tnd, .mid, or - for standard input; rests are left out");
    matrix->footer("Rows read left to right are the prime forms (P), right to left the retrogrades (R); columns read\n"
                   "down are the inversions (I), up the retrograde inversions (RI); numbers count semitones from P0.");
    matrix->callback([&] { run = [&] { return Matrix(a); }; });
    return matrix;
}

} // namespace rsd
