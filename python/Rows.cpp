// Rows, their forms, matrix and analysis: theory/Rows.h and
// theory/RowAnalysis.h, with the words and fields of rsd's row commands.

#include "python/Convert.h"
#include "python/Objects.h"
#include "theory/Pitch.h"
#include "theory/PitchNames.h"
#include "theory/RowAnalysis.h"

#include <pybind11/stl.h>

#include <span>
#include <string>
#include <vector>

namespace python {
namespace {

using theory::PitchClassRow;

// Octaves in scientific pitch notation, as rsd's row commands take them:
// octave N spans C to B of MIDI notes 12 (N + 1) to 12 (N + 1) + 11.
constexpr int32_t kLowestOctave = 0, kHighestOctave = 8;


// "T" and "E" for 10 and 11, as rsd writes classes as numbers.
std::string Number(int32_t pitchClass)
{
    // One character for each class, so a row written this way has twelve marks of equal width.
    return pitchClass == 10 ? "T" : pitchClass == 11 ? "E" : std::to_string(pitchClass);
}

// Row's text and repr are built from this. It writes 0 11 7 10 as "0 E 7 T", and since Row(text)
// takes T and E as well, the printed text of a row can be typed back in. The space goes before
// each class but the first.
std::string Spaced(const PitchClassRow& row)
{
    std::string text;
    for (const int32_t c : row)
        text += (text.empty() ? "" : " ") + Number(c);
    return text;
}

// Turns a label that does not parse into a ValueError that quotes it. The text goes through
// Python's repr, so quotes and control characters in it show up escaped in the message.
theory::FormLabel LabelOf(const std::string& text)
{
    const auto label = theory::ParseFormLabel(text);
    if (!label)
        throw py::value_error("A form is P, I, R or RI, or M5P, M7P, M5I or M7I, with a level 0 to 11 (\"RI5\"), "
                              "not " +
                              py::repr(py::str(text)).cast<std::string>() + ".");
    return *label;
}

// Integers, each taken mod 12, read straight from the sequence: rows are
// made in loops of thousands.
RowObject RowOfIntegers(const py::object& given)
{
    // PySequence_Fast gives back a list or tuple as it is and makes a list of any other iterable,
    // so ranges and generators work too. It returns a new reference, which reinterpret_steal takes
    // over and releases on each way out, throws included. Its own message is left empty because
    // the error is replaced below.
    const auto items = py::reinterpret_steal<py::object>(PySequence_Fast(given.ptr(), ""));
    // Iterating over bytes yields integers, so twelve bytes could pass for a row; they are refused
    // by type. The pending Python error has to be cleared before repr is called, since Python code
    // must not be run with an exception set.
    if (!items || py::isinstance<py::bytes>(given)) {
        PyErr_Clear();
        throw py::type_error("A row is made of text, a Phrase, or integers, not " +
                             py::repr(given).cast<std::string>() + ".");
    }
    // These macros skip type and bounds checks and are valid just for what PySequence_Fast
    // returned. The item pointers are borrowed: items has to stay alive as long as they are used.
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
    PyObject** item = PySequence_Fast_ITEMS(items.ptr());
    // The length is not tested here; a sequence of 13 is passed on whole and RowOf says what is
    // wrong with it.
    std::vector<int32_t> classes(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // In Python bool is a subclass of int, so True would otherwise be read as pitch class 1.
        // Floats are refused as well, even whole ones like 7.0.
        if (!PyLong_Check(item[i]) || PyBool_Check(item[i]))
            throw py::type_error("A row is made of integers, and " + py::repr(item[i]).cast<std::string>() +
                                 " is none.");
        // For a number past 64 bits the call sets overflow to 1 or -1 and raises nothing, so there
        // is no error to clear. Python's % then does the work and takes the sign of the divisor:
        // 2**70 gives 4, and -(2**70) gives 8.
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(item[i], &overflow);
        // Taken mod 12 as any integer is; one past 64 bits through Python.
        classes[static_cast<std::size_t>(i)] =
            overflow ? py::reinterpret_borrow<py::int_>(item[i]).attr("__mod__")(12).cast<int32_t>()
                     : theory::Mod12(value);
    }
    return {theory::RowOf(classes)};
}

} // namespace

// Text, a phrase, a row, or integers.
RowObject RowFrom(const py::object& given)
{
    // The order of these tests matters. Lists and tuples come first because they are the common
    // case in long loops, and a check of the exact kind costs almost nothing.
    if (PyList_Check(given.ptr()) || PyTuple_Check(given.ptr()))
        return RowOfIntegers(given);
    // Text has to be caught before the last line: a str is a sequence too, and RowOfIntegers would
    // take it apart into characters and refuse the first one.
    if (py::isinstance<py::str>(given))
        return {theory::ParseRow(given.cast<std::string>())};
    // The phrase is read under the lock, so that another thread cannot change it during the loop.
    // A slot counts as a note when its pitch is above 0: a phrase of fifteen slots, three of them
    // rests, gives twelve notes. RowOf may throw in here, and the error then leaves through Held.
    if (py::isinstance<PhraseObject>(given)) {
        const PhraseObject& phrase = given.cast<const PhraseObject&>();
        return Held([&] {
            std::vector<int32_t> notes;
            for (int32_t i = 0; i < phrase.m->Slots(); ++i)
                if (phrase.m->Pitches[i] > 0) // rests are no part of a row
                    notes.push_back(theory::NoteOfPitch(phrase.m->Pitches[i]));
            return RowObject{theory::RowOf(notes)};
        });
    }
    // A row is copied as it stands. It could also go through RowOfIntegers, being iterable, but
    // that would build a list and test each class again.
    if (py::isinstance<RowObject>(given))
        return given.cast<RowObject>();
    // Takes any other iterable of integers, and raises the TypeError for what is none.
    return RowOfIntegers(given);
}

namespace {

// A discrete segment as rsd analyse gives it.
struct SegmentObject {
    std::vector<int32_t> classes; // as they stand in the row
    // Points into the table of AllSetClasses, which owns the entry. Segments sets it for each
    // object it makes, and the properties read it without testing for null.
    const theory::SetClass* setClass = nullptr;
    // Compares the classes in order and the pointer. Comparing addresses is enough because both
    // point into the same table. Segments 0 1 4 and 4 1 0 share a set class but are not equal.
    bool operator==(const SegmentObject&) const = default;
};

// Python dicts keep the order of insertion, so the order of these lines is the order of the
// fields. Both lists are new at each call, and changing them does not touch the segment.
py::dict SegmentDict(const SegmentObject& s)
{
    py::dict d;
    d["classes"] = Numbers(s.classes);
    d["forte_name"] = std::string(s.setClass->name);
    d["prime_form"] = Numbers(s.setClass->primeForm.Classes());
    return d;
}

// Keeps the row beside its analysis because the segments in `a` hold just a start and a size:
// their classes are cut out of the row when asked for. flats affects the names alone, and labels
// is the text the caller gave, not the parsed value.
struct AnalysisObject {
    PitchClassRow row{};
    std::string labels;
    bool flats = false;
    theory::RowAnalysis a;
};

// Writes the labels in the set's own order; an empty set gives an empty list.
py::list LabelList(const theory::FormSet& labels)
{
    py::list list;
    for (const theory::FormLabel& l : labels)
        list.append(theory::LabelText(l));
    return list;
}

// One template for the three sizes of segment, whose arrays differ in length. Each segment is cut
// from the row by start and size: with the row 0 11 7 8 3 1 2 10 6 5 4 9, start 3 and size 3 give
// 8 3 1. The index kept with its set class selects the table entry that the object points to.
template <std::size_t N>
std::vector<SegmentObject> Segments(const PitchClassRow& row, const std::array<theory::Segment, N>& segments)
{
    std::vector<SegmentObject> list;
    for (const theory::Segment& s : segments)
        list.push_back({std::vector<int32_t>(row.begin() + s.start, row.begin() + s.start + s.size),
                        &theory::AllSetClasses()[static_cast<std::size_t>(s.setClass.index)]});
    return list;
}

// Spells the classes one by one from the row itself, so the names follow the row's order and not
// the labels chosen for the forms.
py::list Names(const PitchClassRow& row, bool flats)
{
    py::list names;
    for (const int32_t c : row)
        names.append(theory::PitchClassName(c, SpellingOf(flats)));
    return names;
}

// The fields and their order of rsd analyse --json.
py::dict AnalysisDict(const AnalysisObject& x)
{
    // A generic lambda, because the arrays of trichords, tetrachords and hexachords are of
    // different types. It goes through Segments, so the dict and the Analysis properties show the
    // same segments.
    const auto segments = [&](const auto& list) {
        py::list out;
        for (const SegmentObject& s : Segments(x.row, list))
            out.append(SegmentDict(s));
        return out;
    };
    // The equality of two Analysis objects is decided by this dict as well: a field added here
    // takes part in the comparison, and one left out does not.
    py::dict d;
    d["row"] = Numbers(x.row);
    d["names"] = Names(x.row, x.flats);
    d["labels"] = x.labels;
    d["intervals"] = Numbers(x.a.intervals);
    d["all_interval"] = x.a.allInterval;
    d["distinct_forms"] = x.a.distinctForms;
    d["forms_equal_to_row"] = LabelList(x.a.formsEqualToRow);
    d["combinatorial_forms"] = LabelList(x.a.combinatorialForms);
    d["semi_combinatorial"] = x.a.semiCombinatorial;
    d["all_combinatorial"] = x.a.allCombinatorial;
    d["trichords"] = segments(x.a.trichords);
    d["tetrachords"] = segments(x.a.tetrachords);
    d["hexachords"] = segments(x.a.hexachords);
    d["derived_from_trichords"] = x.a.derivedFromTrichords;
    d["derived_from_tetrachords"] = x.a.derivedFromTetrachords;
    return d;
}

// Uses Python's html.escape, which replaces &, <, > and quotes; a sharp sign passes unchanged. The
// import is a lookup after the first time, as Python keeps loaded modules.
std::string Escaped(const std::string& text)
{
    return py::module_::import("html").attr("escape")(text).cast<std::string>();
}

// The matrix as rsd matrix prints it, as an HTML table: the I labels above,
// the RI labels below, P and R labels at the ends of each row.
std::string MatrixHtml(const PitchClassRow& row, theory::Labels labels, bool numbers, bool flats)
{
    // Forms are numbered by their first class, in semitones above P0's.
    const int32_t origin = labels == theory::Labels::Given ? row[0] : 0;
    // For a row on G under Given the origin is 7: class 7 gets level 0, and class 2 gives 2 - 7 =
    // -5, which is level 7. Under the other labelling the origin is 0 and each form's level is
    // simply its first class.
    const auto level = [&](int32_t c) { return std::to_string(theory::Mod12(c - origin)); };
    const auto named = [&](int32_t c) { return numbers ? Number(c) : theory::PitchClassName(c, SpellingOf(flats)); };
    // An opening tag on its own: each use adds the label's text and the closing tag.
    const std::string label = "<th style=\"color:#666;font-weight:normal\">";
    // The empty cell at each end of the first and last lines stands over and under the P and R
    // labels, which makes fourteen columns for twelve classes.
    std::string html = "<table class=\"rangeserialism-matrix\" style=\"border-collapse:collapse;text-align:center;"
                       "font-family:monospace\">\n<tr><th></th>";
    // The top row of the matrix is the row itself, so the inversion that reads down a column
    // starts on the row's class there, and that class gives the level.
    for (const int32_t c : row)
        html += label + "I" + level(c) + "</th>";
    html += "<th></th></tr>\n";
    for (const PitchClassRow& prime : theory::MatrixOf(row)) {
        // The label on the right has the same level as the one on the left. A retrograde is
        // numbered after the prime form it reverses, not after the class it starts on, so R5 is P5
        // read from right to left.
        html += "<tr>" + label + "P" + level(prime[0]) + "</th>";
        // The twelve cells of one prime form, in order. Names and numbers alike pass through
        // Escaped before they go into the markup.
        for (const int32_t c : prime)
            html += "<td style=\"border:1px solid #ccc;padding:2px 6px\">" + Escaped(named(c)) + "</td>";
        html += label + "R" + level(prime[0]) + "</th></tr>\n";
    }
    html += "<tr><th></th>";
    for (const int32_t c : row)
        html += label + "RI" + level(c) + "</th>";
    html += "<th></th></tr>\n</table>";
    return html;
}

} // namespace

// Segment and Analysis are registered before Row, whose methods return them, so that pybind11 can
// show their Python names in the signatures. Most of the lambdas just convert; the work is done by
// the helpers above and by theory.
void BindRows(py::module_& m)
{
    py::class_<SegmentObject>(m, "Segment", R"(One discrete segment of a row: a trichord, tetrachord or hexachord.

Attributes:
    classes: its pitch classes as they stand in the row.
    forte_name: the Forte name of its set class, as "4-Z15".
    prime_form: the set class's prime form by Forte's rule, as [0, 1, 4, 6].)")
        .def_readonly("classes", &SegmentObject::classes, "Its pitch classes as they stand in the row.")
        .def_property_readonly(
            "forte_name", [](const SegmentObject& s) { return std::string(s.setClass->name); },
            "The Forte name of its set class (\"4-Z15\").")
        .def_property_readonly(
            "prime_form", [](const SegmentObject& s) { return Numbers(s.setClass->primeForm.Classes()); },
            "The prime form of its set class, by Forte's rule.")
        .def_property_readonly(
            "set_class", [](const SegmentObject& s) { return SetClassOf(*s.setClass); },
            "Its set class, with all the set-class table gives of it.")
        .def("as_dict", &SegmentDict, "The segment as rsd analyse --json gives it.")
        .def("__eq__",
             [](const SegmentObject& a, const py::object& b) -> py::object {
                 // NotImplemented lets Python ask the other operand and, if that does not know
                 // either, settle on unequal, so comparing with something foreign gives False and
                 // no error. The constant is borrowed, so a reference is added for the one
                 // returned. With __eq__ and no __hash__, pybind11 makes the class unhashable.
                 if (!py::isinstance<SegmentObject>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 return py::bool_(a == b.cast<const SegmentObject&>());
             })
        .def("__repr__", [](const SegmentObject& s) {
            // The classes are printed by Python's own repr of a list, so they look as they do in
            // the classes attribute.
            return "Segment(classes=" + py::repr(py::cast(s.classes)).cast<std::string>() + ", forte_name='" +
                   std::string(s.setClass->name) + "')";
        });

    py::class_<AnalysisObject>(m, "Analysis", R"(What a twelve-tone row is analysed for, as rsd analyse gives it.

Each field of rsd analyse --json is an attribute; as_dict() gives them all,
equal to what rsd analyse --json prints.)")
        .def_property_readonly("row", [](const AnalysisObject& x) { return RowObject{x.row}; }, "The row analysed.")
        .def_property_readonly("names", [](const AnalysisObject& x) { return Names(x.row, x.flats); },
                               "Its pitch classes by name, as they sound (sharps, or flats where asked).")
        .def_readonly("labels", &AnalysisObject::labels,
                      "How the forms are labelled: \"given\" (P0 is the row) or \"c\" (P0 begins on C).")
        .def_property_readonly("intervals", [](const AnalysisObject& x) { return Numbers(x.a.intervals); },
                               "From each class to the next, upwards, 1..11.")
        .def_property_readonly("all_interval", [](const AnalysisObject& x) { return x.a.allInterval; },
                               "Every interval 1..11 once.")
        .def_property_readonly("distinct_forms", [](const AnalysisObject& x) { return x.a.distinctForms; },
                               "How many of the 48 forms differ: 48, or 24 for a row whose retrograde is one of its "
                               "transpositions or inversions.")
        .def_property_readonly("forms_equal_to_row",
                               [](const AnalysisObject& x) { return LabelList(x.a.formsEqualToRow); },
                               "The labels of the forms that hold the row itself (P0 among them under \"given\").")
        .def_property_readonly("combinatorial_forms",
                               [](const AnalysisObject& x) { return LabelList(x.a.combinatorialForms); },
                               "The forms whose first hexachord holds the classes the row's first hexachord lacks "
                               "(R0 always among them).")
        .def_property_readonly("semi_combinatorial", [](const AnalysisObject& x) { return x.a.semiCombinatorial; },
                               "Hexachordally combinatorial with P, I or RI forms of one of these kinds only.")
        .def_property_readonly("all_combinatorial", [](const AnalysisObject& x) { return x.a.allCombinatorial; },
                               "Hexachordally combinatorial with P, I and RI forms.")
        .def_property_readonly("trichords", [](const AnalysisObject& x) { return Segments(x.row, x.a.trichords); },
                               "The four discrete trichords, in the row's order.")
        .def_property_readonly("tetrachords", [](const AnalysisObject& x) { return Segments(x.row, x.a.tetrachords); },
                               "The three discrete tetrachords.")
        .def_property_readonly("hexachords", [](const AnalysisObject& x) { return Segments(x.row, x.a.hexachords); },
                               "The two hexachords.")
        .def_property_readonly("derived_from_trichords",
                               [](const AnalysisObject& x) { return x.a.derivedFromTrichords; },
                               "All four trichords of one set class.")
        .def_property_readonly("derived_from_tetrachords",
                               [](const AnalysisObject& x) { return x.a.derivedFromTetrachords; },
                               "All three tetrachords of one set class.")
        .def("as_dict", &AnalysisDict, "Every field, as a dict equal to what rsd analyse --json prints.")
        .def("__eq__",
             [](const AnalysisObject& a, const py::object& b) -> py::object {
                 // As in Segment, another type is left to Python to decide, and the class is
                 // unhashable because it defines equality alone.
                 if (!py::isinstance<AnalysisObject>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 // Equality goes by what is shown: the same row analysed with other labels, or
                 // with flats where the names differ, makes an unequal Analysis. Both dicts are
                 // built for each comparison.
                 return py::bool_(AnalysisDict(a).equal(AnalysisDict(b.cast<const AnalysisObject&>())));
             })
        .def("__repr__", [](const AnalysisObject& x) {
            return "<Analysis of Row('" + Spaced(x.row) + "'), labels '" + x.labels + "'>";
        });

    py::class_<RowObject>(m, "Row", R"(A twelve-tone row: the pitch classes 0 (C) to 11 (B), each once, in order.

Row(text)     classes typed as rsd takes them, apart by spaces or commas:
              numbers 0..11 with T or A for 10 and E or B for 11
              ("0 11 7 8 3 1 2 T 6 5 4 9"), or names ("Bb F C B A F# C# D# G Ab D E")
Row(numbers)  any twelve integers, each taken mod 12 (pitch classes, or MIDI notes)
Row(phrase)   the notes of a Phrase, its rests left out

Raises ValueError naming what makes the classes no row: "pitch class 7 twice;
4 missing", "13 pitch classes, not 12", "\"H\" is not a pitch class".

Forms are labelled as composers label them: with labels="given" (the default)
P0 is the row as given; with labels="c" P0 begins on C, so a row on G is P7.
In a notebook a row shows its matrix.)")
        .def(py::init(&RowFrom), py::arg("classes"))
        .def_property_readonly(
            "classes", [](const RowObject& r) { return Numbers(r.classes); }, "The twelve pitch classes, in order.")
        .def("names", [](const RowObject& r, bool flats) { return Names(r.classes, flats); }, py::kw_only(),
             py::arg("flats") = false, "The classes by name as they sound: \"C\", \"C#\" (\"Db\" with flats=True).")
        .def(
            "form",
            [](const RowObject& r, const std::string& label, const std::string& labels) {
                // With "given", P0 is the row itself. With "c", a row that begins on G is its own
                // P7, and P0 is the same row moved to begin on C. So the label alone does not fix
                // the form.
                return RowObject{theory::Form(r.classes, LabelOf(label), LabelsOf(labels))};
            },
            py::arg("label"), py::kw_only(), py::arg("labels") = "given",
            R"(One form of the row by its label, as the matrix shows it: P, I, R or RI with a level 0..11
("RI5"; T and E stand for 10 and 11), or one of the multiplied forms M5P, M7P (each interval from
the first class times 5 or 7) and their inversions M5I, M7I. ValueError for any other label.)")
        .def(
            "forms",
            [](const RowObject& r, const std::string& labels) {
                // The dict keeps the order in which Forms gives them. Labels are the keys, so a
                // row whose retrograde is one of its other forms still has 48 entries, some of
                // them with equal rows.
                py::dict forms;
                for (const theory::LabelledForm& f : theory::Forms(r.classes, LabelsOf(labels)))
                    forms[py::str(theory::LabelText(f.label))] = RowObject{f.classes};
                return forms;
            },
            py::kw_only(), py::arg("labels") = "given",
            "The 48 forms by label, in the order P0..P11, I0..I11, R0..R11, RI0..RI11.")
        .def(
            "matrix",
            [](const RowObject& r) {
                // New lists at each call: a caller may change them without changing the row, which
                // has no method that alters it.
                py::list rows;
                for (const PitchClassRow& prime : theory::MatrixOf(r.classes))
                    rows.append(Numbers(prime));
                return rows;
            },
            R"(The 12 x 12 matrix, as twelve lists: row 0 is the row (P0), column 0 its inversion (I0), and
row r the prime form that starts on column 0's r-th class. Rows read right to left are the
retrogrades, columns read down the inversions and up the retrograde inversions.)")
        .def(
            "matrix_html",
            [](const RowObject& r, const std::string& labels, bool numbers, bool flats) {
                // _repr_html_ uses the same function with fixed settings: labels as given, and
                // names with sharps.
                return MatrixHtml(r.classes, LabelsOf(labels), numbers, flats);
            },
            py::kw_only(), py::arg("labels") = "given", py::arg("numbers") = false, py::arg("flats") = false,
            "The matrix as an HTML table, labelled as rsd matrix labels it; classes by name, or as numbers.")
        .def("_repr_html_", [](const RowObject& r) { return MatrixHtml(r.classes, theory::Labels::Given, false, false); },
             "The matrix, for Jupyter.")
        .def(
            "analyse",
            [](const RowObject& r, const std::string& labels, bool flats) {
                // The text of labels is kept for display, and its parsed value goes to Analyse.
                // The analysis is done once, here; the properties just read it.
                return AnalysisObject{r.classes, labels, flats, theory::Analyse(r.classes, LabelsOf(labels))};
            },
            py::kw_only(), py::arg("labels") = "given", py::arg("flats") = false,
            R"(The row's intervals, symmetry, hexachordal combinatoriality and the set classes of its discrete
segments: every field of rsd analyse, as an Analysis. flats names the classes with flats.)")
        .def(
            "phrase",
            [](const RowObject& r, int32_t octave, int32_t duration, int32_t velocity) {
                // Checked before the phrase is made. The highest octave allowed ends at 12 * 9 +
                // 11 = 119, and the lowest begins at 12, so each note stays within MIDI's 0 to
                // 127.
                if (octave < kLowestOctave || octave > kHighestOctave)
                    throw py::value_error("octave must be from 0 to 8, not " + std::to_string(octave) + ".");
                auto phrase = std::make_unique<PhraseObject>();
                // The phrase's notes are changed under the lock, as they are elsewhere, although
                // no one else can have this phrase yet.
                Held([&] {
                    TMidiArray& p = *phrase->m;
                    // Clearing first makes sure that the phrase holds the twelve notes of the row
                    // and nothing besides.
                    p.Clear();
                    // In octave 4 class 0 becomes 12 * 5 + 0 = 60 and class 11 becomes 71. Every
                    // class stays in that one octave, so the melody leaps down as well as up: 0 11
                    // 7 gives 60 71 67.
                    for (const int32_t c : r.classes)
                        p.AddNote(theory::PitchOfNote(12 * (octave + 1) + c), duration, velocity);
                });
                return phrase;
            },
            py::kw_only(), py::arg("octave") = 4, py::arg("duration") = 400, py::arg("velocity") = 100,
            R"(The row as a Phrase: its notes from C to B of the octave given (4, the default: C4 to B4, MIDI
notes 60 to 71), each `duration` ms long at `velocity`.)")
        .def("__len__", [](const RowObject&) { return 12; })
        .def("__getitem__",
             [](const RowObject& r, int64_t i) {
                 // Negative indices count from the end as in a list: -1 becomes 11 and -12 becomes
                 // 0. -13 becomes -1 and is refused below, as 12 is.
                 if (i < 0)
                     i += 12;
                 if (i < 0 || i >= 12)
                     throw py::index_error("a row has 12 classes");
                 return r.classes[static_cast<std::size_t>(i)];
             })
        .def("__iter__", [](const RowObject& r) { return py::iter(Numbers(r.classes)); })
        .def("__eq__",
             [](const RowObject& a, const py::object& b) -> py::object {
                 // Row defines __hash__ too, from the tuple of its classes, so equal rows hash
                 // alike and can serve as dict keys or be gathered in a set.
                 if (!py::isinstance<RowObject>(b))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 // Compares the classes in order, so a row and its transposition are unequal. A
                 // list of the same twelve numbers is no Row and does not get this far.
                 return py::bool_(a.classes == b.cast<const RowObject&>().classes);
             })
        .def("__hash__", [](const RowObject& r) { return py::hash(py::tuple(Numbers(r.classes))); })
        .def("__str__", [](const RowObject& r) { return Spaced(r.classes); })
        .def("__repr__", [](const RowObject& r) { return "Row('" + Spaced(r.classes) + "')"; });
}

} // namespace python
