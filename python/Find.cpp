// find(): every statement of a row's forms in a score, as rsd find gives
// them: score::FindRow on the score's struck notes, placed in bars and
// beats by its timeline; each statement a dataclass whose asdict() is
// the statement of rsd find --json.

#include "python/Convert.h"
#include "python/Objects.h"

#include "score/RowsInScore.h"
#include "score/Timeline.h"

#include <pybind11/eval.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace python {
namespace {

// Works in two stages: Find searches the score and fills plain C++ structs while the GIL is let
// go, and the bound function then builds the Python values from them with the GIL held. The
// dataclasses it builds are defined by running the Python text below when BindFind is called, and
// are kept in one shared Classes for later calls. Parts, voices and order positions count from 0
// in the search's results and from 1 in what Python sees; a negative number stands for "several"
// or "none" until OrNone makes it None.
const char* const kClasses = R"(
from dataclasses import dataclass, field
from typing import List, Optional

@dataclass
class Place:
    """Where a note is struck: its bar as printed (a pickup bar is 0) and its beat from 1
    in the bar's unit, as rsd find writes it ("2", "2.5", "1+1/3")."""
    bar: int = 1
    beat: str = "1"

@dataclass
class StatementNote:
    """A note of a statement: its part and voice (from 1), its number in its voice (from 1,
    in order of time, a chord's notes from the lowest up; a tie's continuation is no note),
    its MIDI key, its bar and beat (as Place has them) and its order position in the
    statement's first form (1..12; a repeated note has that of the note it repeats)."""
    part: int = 1
    voice: int = 1
    note: int = 1
    key: int = 60
    bar: int = 1
    beat: str = "1"
    order: int = 1

@dataclass
class Statement:
    """A statement of a row's form in a score, as rsd find --json gives it
    (dataclasses.asdict() of one is equal to one of its "statements").

    forms: every form whose order the notes follow ("P0", "RI5"; "P0", "R6" for a row
    whose retrograde is one of its transpositions), the first the one `order` counts in;
    scope: the widest stream it needed, "voice", "voices" (of one part) or "parts";
    part and voice: of its notes, from 1, None where they are of several; first and last:
    where its first and last notes are; elided_with: the index, in the list find()
    returns, of the statement whose last notes are this one's first (None for none),
    and shared_notes how many they share; notes: in order of time."""
    forms: List[str] = field(default_factory=list)
    scope: str = "voice"
    part: Optional[int] = 1
    voice: Optional[int] = 1
    first: Place = field(default_factory=Place)
    last: Place = field(default_factory=Place)
    elided_with: Optional[int] = None
    shared_notes: int = 0
    notes: List[StatementNote] = field(default_factory=list)
)";

struct Classes {
    py::object place, note, statement;
};

// Made on the first call and handed out by reference. BindFind fills it before it defines find, so
// a call from Python finds the three classes in place.
Classes& Made()
{
    static Classes* const classes = new Classes; // never destroyed: Python owns what it holds
    return *classes;
}

// What the Python values are made of, worked out without the GIL.
struct FoundNote {
    int32_t part = 1, voice = 1, number = 1, key = 60, bar = 1, order = 1;
    std::string beat;
};
// One statement, ready to become a dataclass. It must hold no Python object, since Find fills and
// moves these without the GIL.
struct Found {
    std::vector<std::string> forms;
    const char* scope = "voice";
    int32_t part = -1, voice = -1; // from 1; -1 for several
    int32_t elidedWith = -1, sharedNotes = 0;
    std::vector<FoundNote> notes;
};

// The type is tested before the cast, so that a value of another kind falls through to the same
// ValueError as an unknown word: across=3 is refused with "not 3." at the end of the sentence, and
// "voice" with its quotes.
theory::Across AcrossOf(const py::object& across)
{
    if (across.is_none())
        return theory::Across::None;
    if (py::isinstance<py::str>(across)) {
        const std::string text = across.cast<std::string>();
        if (text == "voices")
            return theory::Across::Voices;
        if (text == "parts")
            return theory::Across::Parts;
    }
    throw py::value_error("across must be None (each voice on its own), \"voices\" or \"parts\", not " +
                          py::repr(across).cast<std::string>() + ".");
}

// Runs without the GIL, so it must neither touch a Python object nor call anything that does. It
// returns one Found per statement, in the search's own order, which elidedWith relies on.
std::vector<Found> Find(const score::Score& piece, const theory::PitchClassRow& row, const theory::FindOptions& options)
{
    const score::ScoreFindings found = score::FindRow(piece, row, options);
    const score::Timeline timeline(piece);
    std::vector<Found> out;
    out.reserve(found.findings.statements.size());
    for (const theory::Statement& s : found.findings.statements) {
        Found f;
        for (const theory::FormLabel& l : s.forms)
            f.forms.push_back(theory::LabelText(l));
        f.scope = theory::ScopeName(s.scope);
        // From 0 to 1-based, with "several" kept apart: 0 becomes 1, and -1 stays -1. Adding 1
        // without the test would turn -1 into 0, which OrNone would pass on as a part numbered 0.
        f.part = s.part < 0 ? -1 : s.part + 1;
        f.voice = s.voice < 0 ? -1 : s.voice + 1;
        // Not shifted by one: it is an index from 0 into the list returned. It stays right only
        // while this loop keeps each statement, in order; dropping or sorting any here would make
        // it point at another.
        f.elidedWith = s.elidedWith;
        f.sharedNotes = s.sharedNotes;
        for (const theory::StatementNote& n : s.notes) {
            // A statement's note holds an index into the findings' list of struck notes, where its
            // part, voice, key and onset are; only its order position is its own.
            const score::StruckNote& note = found.notes[static_cast<std::size_t>(n.note)];
            const score::BarPosition p = timeline.PositionOf(note.onset);
            // The values follow FoundNote's order of declaration: part, voice, number, key, bar,
            // order, then beat. The first six are all int32_t, so a field moved there would still
            // compile and fill the wrong ones.
            f.notes.push_back({note.part + 1, note.voice + 1, note.number, note.key, p.bar, n.position + 1,
                               score::BeatText(p.Beat())});
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Only negative numbers become None. 0 must stay 0, because elided_with=0 names the first
// statement of the list.
py::object OrNone(int32_t n) { return n < 0 ? py::object(py::none()) : py::object(py::int_(n)); }

} // namespace

// Runs the class text in a namespace of its own, then puts the three classes both in the shared
// Classes and on the module; the imported helpers such as dataclass and field stay out of the
// module.
void BindFind(py::module_& m)
{
    py::dict names;
    // A class takes its __module__ from this name, so the three show as rangeserialism's own, and
    // pickle finds them again by the attributes set on the module below.
    names["__name__"] = "rangeserialism";
    names["__builtins__"] = py::module_::import("builtins");
    py::exec(kClasses, names);
    // It has to be a reference: a copy would leave the shared object empty, and find would then
    // call null classes.
    Classes& c = Made();
    c.place = names["Place"];
    c.note = names["StatementNote"];
    c.statement = names["Statement"];
    m.attr("Place") = c.place;
    m.attr("StatementNote") = c.note;
    m.attr("Statement") = c.statement;

    m.def(
        "find",
        [](const py::object& row, const py::object& piece, const std::string& labels, bool multiplied,
           const py::object& across) {
            // The row, labels and across are read before the score, so a bad argument is refused
            // without opening a file. All of them need the GIL, which is still held here.
            const theory::PitchClassRow classes = RowFrom(row).classes;
            theory::FindOptions options;
            options.labels = LabelsOf(labels);
            options.multiplied = multiplied;
            options.across = AcrossOf(across);
            // A Score object is converted; anything else is taken as a path and read by its
            // extension, as no format is passed. Either way `model` belongs to this call, so the
            // search needs neither the GIL nor the engine's lock.
            const score::Score model = py::isinstance(piece, ScoreClass()) ? ScoreOf(piece) : ReadScore(piece);
            std::vector<Found> found;
            {
                const py::gil_scoped_release released; // a large score takes a while
                found = Find(model, classes, options);
            }
            using namespace py::literals;
            const Classes& made = Made();
            py::list statements;
            for (const Found& f : found) {
                py::list forms, notes;
                for (const std::string& form : f.forms)
                    forms.append(form);
                for (const FoundNote& n : f.notes)
                    notes.append(made.note("part"_a = n.part, "voice"_a = n.voice, "note"_a = n.number,
                                           "key"_a = n.key, "bar"_a = n.bar, "beat"_a = n.beat, "order"_a = n.order));
                // front and back need at least one note. There is one, since a statement is stated
                // only once its twelfth class has come.
                const FoundNote& first = f.notes.front();
                const FoundNote& last = f.notes.back();
                // The fields are passed by name, so renaming one in kClasses breaks this call only
                // when it runs. Place alone is filled by position, bar before beat, as it declares
                // them.
                statements.append(made.statement(
                    "forms"_a = forms, "scope"_a = f.scope, "part"_a = OrNone(f.part), "voice"_a = OrNone(f.voice),
                    "first"_a = made.place(first.bar, first.beat), "last"_a = made.place(last.bar, last.beat),
                    "elided_with"_a = OrNone(f.elidedWith), "shared_notes"_a = f.sharedNotes, "notes"_a = notes));
            }
            return statements;
        },
        py::arg("row"), py::arg("score"), py::kw_only(), py::arg("labels") = "given", py::arg("multiplied") = false,
        py::arg("across") = py::none(),
        R"(Every statement of the row's forms in the score, in order of time, as rsd find finds them: a
list of Statement, each with its forms, part and voice, the bars and beats of its first and last
notes, its notes with their order positions, and the statement it is elided with; parts, voices
and notes counted from 1, so that dataclasses.asdict() of each equals a statement of
rsd find --json.

row: anything Row() takes. score: a Score, or the path of a file read as read_score reads it
(every part). labels: "given" (P0 is the row as given) or "c" (P0 begins on C); multiplied:
also the M5P and M7P forms; across: None (each voice on its own), "voices" (also the voices of
a part together) or "parts" (also every part together), in order of onset.

What counts as a statement: a run of consecutive slices of one voice (or, with across, of the
voices of a part, or of every part), notes struck together being one slice. Each slice is the
form's next order positions, k classes for a slice of k classes in any order (a chord is an
unordered segment; octave doublings count once), or a repeat of the slice before it (a repeated
note or chord), or with the slice after it a repeat of the two before (a dyad repeated at once:
x y x y). It begins with the form's first class (or classes), is stated once the twelfth has
come, in two slices or more, and takes in the repeats that follow at once; anything else breaks
it. Leading repeats of a note that ends another statement are that one's. A statement whose
first notes are the last of the one before is elided with it. Forms that fit the same notes are
one statement with every label. Notes are numbered in each voice in order of time, a chord's
from the lowest up; a tie's continuation is no note.

ValueError for what is no row (the component's sentence), a bad labels or across, or a score
that is not whole; OSError when the file cannot be read, FileFormatError when it holds no
score.)");
}

} // namespace python
