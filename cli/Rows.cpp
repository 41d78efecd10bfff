// The twelve-tone commands: a row made or typed in, its matrix, one of its
// forms as a phrase, and its analysis (of a piece, of the row proposed for
// it). Notes are named as they sound, C4 being MIDI note 60
// (theory/Pitch.h).

#include "cli/Commands.h"

#include "cli/Scores.h"
#include "cli/Values.h"
#include "phrase/PhraseScore.h"
#include "platform/Quoting.h"
#include "score/RowsInScore.h"
#include "theory/PitchNames.h"
#include "theory/RowAnalysis.h"
#include "theory/Rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

using theory::PitchClassRow;

// Octaves in scientific pitch notation: octave N spans C to B of MIDI notes
// 12 (N + 1) to 12 (N + 1) + 11, component pitches one above. 8 is the
// highest whole octave within pitch 127.
constexpr int32_t kLowestOctave = 0, kHighestOctave = 8, kDefaultOctave = 4;
// For a row typed in, where nothing else gives them.
constexpr int32_t kTypedDuration = 400, kTypedVelocity = 100;

int32_t PitchOf(int32_t octave, int32_t pitchClass) { return theory::PitchOfNote(12 * (octave + 1) + pitchClass); }

} // namespace

theory::Labels LabelsOf(const Arguments& a)
{
    if (a.labels == "given")
        return theory::Labels::Given;
    if (a.labels == "c")
        return theory::Labels::FromC;
    throw BadValue("--labels must be given or c, not \"" + a.labels + "\".");
}

bool IsTypedRow(const std::string& in) { return in.find_first_of(" ,") != std::string::npos; }

namespace {

theory::Spelling SpellingOf(const Arguments& a) { return a.flats ? theory::Spelling::Flats : theory::Spelling::Sharps; }

bool IsTyped(const std::string& in) { return IsTypedRow(in); }

// The notes of a row as a phrase: loaded without its rests, or typed in and
// put in octave 4.
struct RowNotes {
    std::vector<int32_t> pitches, durations, velocities; // the component's
    PitchClassRow row{};
};

RowNotes LoadRow(const Arguments& a)
{
    const std::string& in = a.in;
    RowNotes notes;
    if (IsTyped(in)) {
        notes.row = theory::ParseRow(in);
        for (const int32_t c : notes.row) {
            notes.pitches.push_back(PitchOf(kDefaultOctave, c));
            notes.durations.push_back(kTypedDuration);
            notes.velocities.push_back(kTypedVelocity);
        }
        return notes;
    }
    const auto phrase = Loaded(a);
    std::vector<int32_t> sounding;
    for (int32_t i = 0; i < phrase->Slots(); ++i)
        if (phrase->Pitches[i] > 0) { // rests are no part of a row
            notes.pitches.push_back(phrase->Pitches[i]);
            notes.durations.push_back(phrase->Durations[i]);
            notes.velocities.push_back(phrase->Velocities[i]);
            sounding.push_back(theory::NoteOfPitch(phrase->Pitches[i]));
        }
    notes.row = theory::RowOf(sounding);
    return notes;
}

std::string Number(int32_t pitchClass) { return theory::PitchClassNumber(pitchClass); }

std::string Named(int32_t pitchClass, const Arguments& a)
{
    return a.numbers ? Number(pitchClass) : theory::PitchClassName(pitchClass, SpellingOf(a));
}

int Row(const Arguments& a)
{
    const FileKind dash = DashKind(a, FileKind::Dump);
    const int32_t octave =
        a.octave.empty() ? kDefaultOctave : Integer("--octave", a.octave, kLowestOctave, kHighestOctave);
    const auto seed = SeedOf(a);
    TMidiArray phrase(nullptr); // seeds the random source from the clock
    if (seed)
        SeedRandom(*seed);
    if (a.spread) {
        phrase.MakeSpreadRow();
    } else {
        // The component's octave counts pitches from 12 x N, which sound a
        // semitone below C: one octave up, each taken as the note it numbers,
        // is C to B.
        phrase.MakeRow(octave + 1);
        for (int32_t i = 0; i < phrase.Slots(); ++i)
            phrase.Pitches[i] = theory::PitchOfNote(phrase.Pitches[i]);
        if (!a.from.empty()) {
            const PitchClassRow row = theory::ParseRow(a.from);
            for (int32_t i = 0; i < 12; ++i)
                phrase.Pitches[i] = PitchOf(octave, row[static_cast<std::size_t>(i)]);
        }
    }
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
    const theory::LabelledMatrix matrix = theory::LabelMatrix(LoadRow(a).row, LabelsOf(a));
    const auto labelled = [](const auto& labels) {
        std::vector<std::string> texts;
        for (const theory::FormLabel l : labels)
            texts.push_back(theory::LabelText(l));
        return texts;
    };
    std::string text = MatrixLine("", labelled(matrix.top), "");
    for (std::size_t r = 0; r < matrix.cells.size(); ++r) {
        std::vector<std::string> cells;
        for (const int32_t c : matrix.cells[r])
            cells.push_back(Named(c, a));
        text += MatrixLine(theory::LabelText(matrix.left[r]), cells, theory::LabelText(matrix.right[r]));
    }
    text += MatrixLine("", labelled(matrix.bottom), "");
    std::fputs(text.c_str(), stdout);
    return 0;
}

// A form's label as the matrix shows it; raises BadOption for any other.
theory::FormLabel FormLabelOf(const std::string& text)
{
    const auto label = theory::ParseFormLabel(text);
    if (!label)
        throw BadOption("FORM must be P, I, R or RI, or M5P, M7P, M5I or M7I, with a level 0 to 11 (\"RI5\"), not \"" +
                        text + "\".");
    return *label;
}

int Form(const Arguments& a)
{
    const FileKind dash = DashKind(a, FileKind::Dump);
    const theory::Labels labels = LabelsOf(a);
    const theory::FormLabel label = FormLabelOf(a.label);
    const RowNotes notes = LoadRow(a);
    const int32_t lowest = *std::min_element(notes.pitches.begin(), notes.pitches.end());
    const int32_t octave = !a.octave.empty()
                               ? Integer("--octave", a.octave, kLowestOctave, kHighestOctave)
                               : std::clamp(theory::NoteOfPitch(lowest) / 12 - 1, kLowestOctave, kHighestOctave);
    const auto duration = a.duration.empty() ? std::nullopt
                                             : std::optional<int32_t>(Integer("--duration", a.duration, 5, INT32_MAX));
    const auto velocity =
        a.velocity.empty() ? std::nullopt : std::optional<int32_t>(Integer("--velocity", a.velocity, 0, 127));

    const PitchClassRow form = theory::Form(notes.row, label, labels);
    TMidiArray phrase(nullptr);
    phrase.Clear();
    for (std::size_t i = 0; i < form.size(); ++i)
        phrase.AddNote(PitchOf(octave, form[i]), duration.value_or(notes.durations[i]),
                       velocity.value_or(notes.velocities[i]));
    SavePhrase(phrase, a.out, dash);
    return 0;
}

QJsonArray JsonNumbers(std::span<const int32_t> numbers)
{
    QJsonArray array;
    for (const int32_t n : numbers)
        array.append(n);
    return array;
}

QJsonArray JsonLabels(const theory::FormSet& labels)
{
    QJsonArray array;
    for (const theory::FormLabel& l : labels)
        array.append(QString::fromStdString(theory::LabelText(l)));
    return array;
}

// A segment's classes as they stand in the row.
std::span<const int32_t> InRow(const PitchClassRow& row, const theory::Segment& s)
{
    return std::span(row).subspan(static_cast<std::size_t>(s.start), static_cast<std::size_t>(s.size));
}

template <std::size_t N>
QJsonArray JsonSegments(const PitchClassRow& row, const std::array<theory::Segment, N>& segments)
{
    QJsonArray array;
    for (const theory::Segment& s : segments)
        array.append(QJsonObject{{"classes", JsonNumbers(InRow(row, s))},
                                 {"forte_name", QString::fromStdString(std::string(s.setClass.name))},
                                 {"prime_form", JsonNumbers(s.setClass.primeForm.Classes())}});
    return array;
}

// The row of a piece, where ROW is one and not a row: the candidates that
// explain most of its notes, the first proposed.
struct Proposal {
    std::vector<theory::RowCandidate> candidates;
    int32_t notes = 0;
};

// The rows proposed that come close to the first: at least half its notes.
std::vector<theory::RowCandidate> CloseOnes(const Proposal& p)
{
    std::vector<theory::RowCandidate> close;
    for (std::size_t i = 1; i < p.candidates.size(); ++i)
        if (2 * p.candidates[i].covered >= p.candidates[0].covered)
            close.push_back(p.candidates[i]);
    return close;
}

// The row ROW names, or the one proposed for the piece it is: a file whose
// notes are the twelve of a row is that row, and any other is a piece (its
// parts and voices those --part and --voice choose; a MIDI file's notes
// those --track and --channel do, as one line).
PitchClassRow RowOrProposal(const Arguments& a, std::optional<Proposal>& proposal)
{
    if (IsTyped(a.in))
        return theory::ParseRow(a.in);
    Input in(a.in);
    score::Score piece;
    if (!ReadsAsScore(a, in.Format(), true)) {
        const auto phrase = Loaded(a, in);
        std::vector<int32_t> sounding;
        for (int32_t i = 0; i < phrase->Slots(); ++i)
            if (phrase->Pitches[i] > 0)
                sounding.push_back(theory::NoteOfPitch(phrase->Pitches[i]));
        if (theory::CheckRow(sounding).IsRow())
            return theory::RowOf(sounding);
        piece = phrase::ScoreOfPhrase(*phrase);
    } else {
        piece = LoadedScore(a, in, false, true);
    }
    const std::vector<score::StruckNote> notes = score::StruckNotesOf(piece);
    std::vector<int32_t> keys;
    for (const score::StruckNote& n : notes)
        keys.push_back(n.key);
    if (theory::CheckRow(keys).IsRow())
        return theory::RowOf(keys);
    theory::FindOptions options;
    options.across = AcrossOf(a);
    Proposal p;
    p.candidates = score::ProposeRows(piece, options);
    p.notes = static_cast<int32_t>(notes.size());
    if (p.candidates.empty())
        throw BadValue("No twelve consecutive notes of a voice of " +
                       (a.in == "-" ? std::string("standard input") : platform::QuotedName(a.in)) +
                       " hold every pitch class: there is no row to propose.");
    proposal = p;
    return p.candidates.front().row;
}

int Analyse(const Arguments& a)
{
    const theory::Labels labels = LabelsOf(a);
    std::optional<Proposal> proposal;
    const PitchClassRow row = RowOrProposal(a, proposal);
    const theory::RowAnalysis r = theory::Analyse(row, labels);
    const auto labelTexts = [](const theory::FormSet& list) {
        return Joined(list, [](theory::FormLabel l) { return theory::LabelText(l); }, ", ");
    };
    if (a.json) {
        QJsonArray names;
        for (const int32_t c : row)
            names.append(QString::fromStdString(theory::PitchClassName(c, SpellingOf(a))));
        QJsonObject json{
            {"row", JsonNumbers(row)},
            {"names", names},
            {"labels", QString::fromStdString(a.labels)},
            {"intervals", JsonNumbers(r.intervals)},
            {"all_interval", r.allInterval},
            {"distinct_forms", r.distinctForms},
            {"forms_equal_to_row", JsonLabels(r.formsEqualToRow)},
            {"combinatorial_forms", JsonLabels(r.combinatorialForms)},
            {"semi_combinatorial", r.semiCombinatorial},
            {"all_combinatorial", r.allCombinatorial},
            {"trichords", JsonSegments(row, r.trichords)},
            {"tetrachords", JsonSegments(row, r.tetrachords)},
            {"hexachords", JsonSegments(row, r.hexachords)},
            {"derived_from_trichords", r.derivedFromTrichords},
            {"derived_from_tetrachords", r.derivedFromTetrachords},
        };
        if (proposal) {
            const auto candidate = [](const theory::RowCandidate& c) {
                return QJsonObject{{"row", JsonNumbers(c.row)}, {"covered", c.covered}, {"statements", c.statements}};
            };
            QJsonArray close;
            for (const theory::RowCandidate& c : CloseOnes(*proposal))
                close.append(candidate(c));
            QJsonObject proposed = candidate(proposal->candidates.front());
            proposed["notes"] = proposal->notes;
            proposed["close"] = close;
            json["proposed"] = proposed;
        }
        std::fputs(QJsonDocument(json).toJson(QJsonDocument::Indented).toStdString().c_str(), stdout);
        return 0;
    }

    const auto named = [&](int32_t c) { return Named(c, a); };
    const auto segments = [&](const auto& list) {
        return Joined(
            list,
            [&](const theory::Segment& s) {
                return Joined(InRow(row, s), named) + " " + std::string(s.setClass.name) + " [" +
                       Joined(s.setClass.primeForm, Number, ",") + "]";
            },
            "  |  ");
    };
    std::string text;
    if (proposal) {
        const theory::RowCandidate& best = proposal->candidates.front();
        const auto covers = [&](const theory::RowCandidate& c) {
            return std::to_string(c.statements) + (c.statements == 1 ? " statement holds " : " statements hold ") +
                   std::to_string(c.covered) + " of the " + std::to_string(proposal->notes) + " notes";
        };
        text += "Proposed row:   " + Joined(best.row, named) + "  (" + covers(best) + ")\n";
        for (const theory::RowCandidate& c : CloseOnes(*proposal))
            text += "Close to it:    " + Joined(c.row, named) + "  (" + covers(c) + ")\n";
    }
    text += "Row:            " + Joined(row, named) + "\n";
    text += "Intervals:      " + Joined(r.intervals, [](int32_t i) { return std::to_string(i); }) +
            (r.allInterval ? "  (all-interval)" : "") + "\n";
    text += "Distinct forms: " + std::to_string(r.distinctForms) + "; the row itself is " +
            labelTexts(r.formsEqualToRow) + "\n";
    text += "Combinatorial:  " + labelTexts(r.combinatorialForms) +
            (r.allCombinatorial    ? "  (all-combinatorial)"
             : r.semiCombinatorial ? "  (semi-combinatorial)"
                                   : "  (R0 only: not combinatorial)") +
            "\n";
    text += "Trichords:      " + segments(r.trichords) + "\n";
    text += "Tetrachords:    " + segments(r.tetrachords) + "\n";
    text += "Hexachords:     " + segments(r.hexachords) + "\n";
    std::string derived = "no";
    if (r.derivedFromTrichords)
        derived = "from trichord " + std::string(r.trichords[0].setClass.name);
    if (r.derivedFromTetrachords)
        derived = (r.derivedFromTrichords ? derived + ", and from tetrachord " : "from tetrachord ") +
                  std::string(r.tetrachords[0].setClass.name);
    text += "Derived:        " + derived + "\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

// How the row commands take a row, and show and number its forms.
void AddRowIn(CLI::App& command, Arguments& a, bool parts)
{
    command
        .add_option("ROW", a.in,
                    "The row: " + PhraseIns() +
                        " (rests are left out), or its classes typed in: \"0 11 7 8 3 1 2 T 6 5 4 9\", \"Bb F C B A F# "
                        "C# D# G Ab D E\"")
        ->required();
    AddImportOptions(command, a, parts);
}

void AddLabels(CLI::App& command, Arguments& a)
{
    command
        .add_option("--labels", a.labels,
                    "given: P0 is the row as given (the default); c: P0 begins on C, so a row on G is P7")
        ->check(CLI::IsMember({"given", "c"}));
}

theory::PitchClassRow RowIn(const Arguments& a) { return LoadRow(a).row; }

void AddNaming(CLI::App& command, Arguments& a)
{
    auto* numbers = command.add_flag("--numbers", a.numbers, "Pitch classes as 0-11, T for 10 and E for 11");
    command.add_flag("--flats", a.flats, "Names with flats (Bb), not sharps (A#)")->excludes(numbers);
}

std::string ClassNumber(int32_t pitchClass) { return Number(pitchClass); }
std::string ClassText(int32_t pitchClass, const Arguments& a) { return Named(pitchClass, a); }
int WriteRow(const Arguments& a) { return Row(a); }

CLI::App* AddRow(CLI::App& app, Arguments& a, Runner& run)
{
    auto* row = app.add_subcommand("row", "Make a twelve-tone row, at random or typed in, with random durations and "
                                          "velocities");
    auto* octave = Ranged(row->add_option("--octave", a.octave,
                                          "Its notes span C to B of octave N, C4 being middle C (0..8, default 4)"),
                          "--octave", kLowestOctave, kHighestOctave)
                       ->type_name("N");
    auto* from = row->add_option("--from", a.from,
                                 "The row's classes: \"0 11 7 8 3 1 2 T 6 5 4 9\" (T or A for 10, E or B for 11) or "
                                 "\"Bb F C B A F# C# D# G Ab D E\"")
                     ->type_name("LIST")
                     ->check([](const std::string& text) -> std::string {
                         try {
                             theory::ParseRow(text);
                             return {};
                         } catch (const ENotARow& e) {
                             return std::string("not a row: ") + e.what();
                         }
                     });
    row->add_flag("--spread", a.spread, "Each pitch class in one of four octaves, pitches 48..95")
        ->excludes(octave)
        ->excludes(from);
    row->add_option("--seed", a.seed, "The same seed makes the same row, on every machine")->type_name("S");
    AddOut(*row, a, "The row's file: " + PhraseOuts());
    AddMidiOut(*row, a);
    row->footer("Examples: rsd row --seed 7 -o row.mid\n"
                "          rsd row --from \"Bb F C B A F# C# D# G Ab D E\" -o op33a.mid");
    row->callback([&] { run = [&] { return Row(a); }; });
    return row;
}

CLI::App* AddMatrix(CLI::App& app, Arguments& a, Runner& run)
{
    auto* matrix = app.add_subcommand("matrix", "Print the 12 x 12 matrix of a twelve-tone row");
    AddRowIn(*matrix, a);
    AddNaming(*matrix, a);
    AddLabels(*matrix, a);
    matrix->footer("Rows read left to right are the prime forms (P), right to left the retrogrades (R); columns read\n"
                   "down are the inversions (I), up the retrograde inversions (RI); numbers count semitones up from\n"
                   "P0's first class. Notes are named as they sound.");
    matrix->callback([&] { run = [&] { return Matrix(a); }; });
    return matrix;
}

CLI::App* AddForm(CLI::App& app, Arguments& a, Runner& run)
{
    auto* form = app.add_subcommand("form", "Take one form of a twelve-tone row out as a phrase");
    AddRowIn(*form, a);
    form->add_option("FORM", a.label,
                     "P, I, R or RI with a level 0..11 (\"RI5\"), as the matrix labels them; or M5P, M7P (each "
                     "interval times 5 or 7) and their inversions M5I, M7I")
        ->required()
        ->each([](const std::string& text) { FormLabelOf(text); });
    AddLabels(*form, a);
    Ranged(form->add_option("--octave", a.octave,
                            "Its notes span C to B of octave N (0..8; default the row's lowest note's)"),
           "--octave", kLowestOctave, kHighestOctave)
        ->type_name("N");
    Ranged(form->add_option("--duration", a.duration, "Every note this long, in ms (default the row's, note by note)"),
           "--duration", 5, INT32_MAX)
        ->type_name("MS");
    Ranged(form->add_option("--velocity", a.velocity, "Every note this loud, 0..127 (default the row's, note by note)"),
           "--velocity", 0, 127)
        ->type_name("V");
    AddOut(*form, a, "The form's file: " + PhraseOuts());
    form->footer("Example: rsd form row.mid RI5 -o ri5.mid");
    form->callback([&] { run = [&] { return Form(a); }; });
    return form;
}

CLI::App* AddAnalyse(CLI::App& app, Arguments& a, Runner& run)
{
    auto* analyse = app.add_subcommand(
        "analyse", "Analyse a twelve-tone row: intervals, symmetry, hexachordal combinatoriality, set classes");
    AddRowIn(*analyse, a);
    AddNaming(*analyse, a);
    AddLabels(*analyse, a);
    AddAcross(*analyse, a);
    analyse->add_flag("--json", a.json, "For scripts: one JSON object, classes as numbers");
    analyse->footer("Set classes are Forte's, with his prime forms. Combinatorial forms are those whose first\n"
                    "hexachord holds the classes the row's first hexachord lacks.\n"
                    "ROW may be a score (" + formats::ExtensionsText(formats::ScoreReaders()) +
                    ", or a phrase) that is no row: the row proposed\n"
                    "for it is the one whose statements (as rsd find finds them) hold most of its notes, as its first\n"
                    "statement states it; the others that hold at least half as many are named too.");
    analyse->callback([&] { run = [&] { return Analyse(a); }; });
    return analyse;
}

} // namespace cli
