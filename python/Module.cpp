// The module rangeserialism: twelve-tone rows, their forms, matrices and
// analyses, and musical phrases with the operations of serial composition,
// their files, scores, pictures, renderings and playback, from Python.
// Every result comes from the component and the libraries beneath it.

#include "python/Convert.h"
#include "python/Objects.h"

namespace python {
namespace {

const char* const kDoc = R"(Twelve-tone rows and serial operations on musical phrases.

Rows:     Row("Bb F C B A F# C# D# G Ab D E") with its forms (row.form("RI5"),
          row.forms()), its matrix (row.matrix(); a table in a notebook) and its
          analysis (row.analyse(): every field of rsd analyse).
Sets:     set_class([0, 1, 4, 6]) with every field of rsd set; set_classes(), the table.
Search:   search(all_interval=True, combinatorial="all", ...), a generator of the rows
          that pass, as rsd search finds them; count=True for how many.
Phrases:  Phrase, a pitch, duration (ms) and velocity per slot: Phrase.load() (.tnd,
          .mid, a voice of a score) and save() (.tnd, .mid), the component's operations (reverse, rotate_left,
          shuffle, invert, transpose, scale_tempo, vary_*, random_*, make_row),
          export() to MusicXML or LilyPond, render() to WAV, play() on a MIDI
          output (outputs()); a piano roll in a notebook, score_svg() through
          LilyPond.
Scores:   read_score() (MusicXML, .mxl, MIDI), write_score() (MusicXML, LilyPond, MIDI),
          Phrase.score() and Phrase.from_score(), as plain values in exact time;
          score.render(), score.messages() and score.play(): every part together.
Finding:  find(row, score), every statement of the row's forms in a score, as rsd find
          --json gives them.

Pitches are the component's: MIDI note number + 1 (61 sounds C4). A bad row
raises ValueError, a file OSError (FileFormatError for one that holds no such
thing), each with the component's sentence.)";

} // namespace

PYBIND11_MODULE(rangeserialism, m)
{
    m.doc() = kDoc;
    m.attr("__version__") = RSD_VERSION;
    Engine::Get(); // its clock and the system's outputs, in use from here on

    BindErrors(m);
    PhraseClass phrase = BindPhrases(m);
    BindSets(m);
    BindRows(m);
    BindSearch(m);
    BindScores(m, phrase);
    BindFind(m);
    BindPlaying(m, phrase);

    m.def(
        "seed", [](const py::object& seed) { SeedIfGiven(seed); }, py::arg("seed"),
        R"(Seeds the one random source that the random operations draw on: the same seed and the same calls
give the same phrases on every machine. (Each random operation also takes seed=.))");

    // At the interpreter's exit every playback ends, its notes turned off,
    // before the outputs and the clock's thread go.
    py::module_::import("atexit").attr("register")(py::cpp_function([] { Engine::Get().Shutdown(); }));
    // A child of os.fork() (multiprocessing's workers) finds it whole, and
    // plays on its own.
    py::module_::import("os").attr("register_at_fork")(
        py::arg("before") = py::cpp_function([] { Engine::Get().BeforeFork(); }),
        py::arg("after_in_parent") = py::cpp_function([] { Engine::Get().AfterForkInParent(); }),
        py::arg("after_in_child") = py::cpp_function([] { Engine::Get().AfterForkInChild(); }));
}

} // namespace python
