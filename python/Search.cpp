// The search of every twelve-tone row (theory/RowSearch.h) as a generator:
// the search runs on threads of its own, without the GIL, and hands each
// row over as it is found; the caller takes them one at a time, and Ctrl-C
// or letting go of the generator ends the search.

#include "python/Convert.h"
#include "python/Objects.h"

#include "theory/RowSearch.h"

#include <pybind11/stl.h>

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace python {
namespace {

using theory::PitchClassRow;
using namespace std::chrono_literals;

// Rows found and not yet taken, at most: the search waits beyond that, so a
// caller that takes few of many rows holds little memory.
constexpr std::size_t kWaiting = 1 << 16;
// How often a caller waiting for the next row looks at Ctrl-C.
constexpr auto kLookEvery = 50ms;

// Used to compare option words without regard to case, so "TRI" and "tri" name the same classes.
std::string Lower(std::string text)
{
    // The cast to unsigned char is needed: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The processors this process may run on, which taskset limits, as rsd
// search counts them.
int32_t Processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A 0 says that the count could not be learned. It goes to the search as it is, since the test
    // for at least 1 applies to a number the caller gave.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return std::max(1, CPU_COUNT(&set));
}

// Text or one item stands for a list of one.
std::vector<py::handle> Items(const py::handle& given)
{
    if (given.is_none())
        return {};
    // Text has to be caught first, because Python can iterate over it: "3-11" would otherwise fall
    // apart into four characters. An object that cannot be iterated over also becomes a list of
    // one.
    if (py::isinstance<py::str>(given) || !py::isinstance<py::iterable>(given))
        return {given};
    std::vector<py::handle> items;
    for (const py::handle item : given)
        items.push_back(item);
    return items;
}

// Pitch classes in order: "0 4 7", "C E G", or integers (0..11).
std::vector<int32_t> Segment(const py::handle& given, const char* what)
{
    // Text goes through ReadClasses, and its complaint is repeated with the name of the filter in
    // front. Anything else must convert to a list of integers; their range is not tested here.
    if (py::isinstance<py::str>(given)) {
        try {
            return theory::ReadClasses(given.cast<std::string>()).classes;
        } catch (const std::invalid_argument& e) {
            throw py::value_error(std::string(what) + " must be pitch classes in order (\"0 4 7\", \"C E G\"): " +
                                  e.what() + ".");
        }
    }
    return given.cast<std::vector<int32_t>>();
}

// One segment, or several: text or integers are one.
std::vector<std::vector<int32_t>> Segments(const py::handle& given, const char* what)
{
    std::vector<std::vector<int32_t>> segments;
    // The first item decides: [0, 4, 7] is one segment, while [[0, 4, 7], [2, 5]] and ["0 4 7", "C
    // E"] are two each. The length is tested before item 0 is read, so an empty list is not
    // indexed and yields no segments.
    const bool one = py::isinstance<py::str>(given) ||
                     (py::isinstance<py::sequence>(given) && py::len(given) > 0 &&
                      py::isinstance<py::int_>(given.cast<py::sequence>()[0]));
    if (one)
        segments.push_back(Segment(given, what));
    else
        for (const py::handle item : Items(given))
            segments.push_back(Segment(item, what));
    return segments;
}

// Takes text, one integer or several: "3,4 5" becomes "3 4 5" and then 3, 4 and 5. The range is
// not tested here; QueryOf passes the finished query to CheckQuery.
std::vector<int32_t> Intervals(const py::handle& given)
{
    if (py::isinstance<py::str>(given)) {
        std::string text = given.cast<std::string>();
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream words(text);
        std::vector<int32_t> intervals;
        for (std::string word; words >> word;) {
            try {
                // stoi throws for a word such as "x" and for a number too large for an int; the
                // handler turns both into the same ValueError.
                intervals.push_back(std::stoi(word));
            } catch (const std::exception&) {
                throw py::value_error("An interval is a whole number 1 to 11, not \"" + word + "\".");
            }
        }
        return intervals;
    }
    std::vector<int32_t> intervals;
    for (const py::handle item : Items(given))
        intervals.push_back(item.cast<int32_t>());
    return intervals;
}

// Splits everything into words first and then parses them, so "P I RI", "P,I,RI" and ["P", "I RI"]
// give the same kinds in the same order.
std::vector<theory::FormKind> Kinds(const py::handle& given)
{
    std::vector<std::string> words;
    for (const py::handle item : Items(given)) {
        std::string text = item.cast<std::string>();
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream split(text);
        for (std::string word; split >> word;)
            words.push_back(word);
    }
    std::vector<theory::FormKind> kinds;
    for (const std::string& word : words) {
        if (const auto kind = theory::ParseFormKind(word))
            kinds.push_back(*kind);
        else
            throw py::value_error("combinatorial_with takes the kinds P, I, R and RI, not " +
                                  py::repr(py::str(word)).cast<std::string>() + ".");
    }
    // Reached with an empty list or blank text. That is an error, unlike None, with which QueryOf
    // does not call this function at all.
    if (kinds.empty())
        throw py::value_error("combinatorial_with must name at least one kind: P, I, R or RI.");
    return kinds;
}

// The arguments of search() under their names, as Python gave them, on their way to QueryOf.
struct Filters {
    bool allInterval = false, everyRow = false;
    std::optional<std::string> combinatorial, invariant;
    // These start as null references, which is_none() does not count as None. Each must therefore
    // be set, to None at least, before QueryOf looks at it; search() sets them all.
    py::object combinatorialWith, trichords, tetrachords, hexachords, derived, begins, contains, noIntervals,
        intervals, intervalsAt;
    std::string classes = "tri";
};

// Turns the Python values into a plain C++ query, so that the search and the count can run without
// the GIL. Filters that are None leave the query's defaults in place.
theory::RowQuery QueryOf(const Filters& f)
{
    theory::RowQuery q;
    static const std::pair<const char*, theory::RowClasses> kClasses[] = {{"t", theory::RowClasses::T},
                                                                          {"ti", theory::RowClasses::TI},
                                                                          {"tri", theory::RowClasses::TRI},
                                                                          {"trim", theory::RowClasses::TRIM}};
    const auto classes = std::find_if(std::begin(kClasses), std::end(kClasses),
                                      [&](const auto& c) { return Lower(f.classes) == c.first; });
    if (classes == std::end(kClasses))
        throw py::value_error("classes must be \"t\", \"ti\", \"tri\" or \"trim\", not " +
                              py::repr(py::str(f.classes)).cast<std::string>() + ".");
    q.classes = classes->second;
    q.everyRow = f.everyRow;
    q.allInterval = f.allInterval;
    if (f.combinatorial) {
        const std::string c = Lower(*f.combinatorial);
        if (c != "semi" && c != "all")
            throw py::value_error("combinatorial must be \"semi\" or \"all\", not " +
                                  py::repr(py::str(*f.combinatorial)).cast<std::string>() + ".");
        q.combinatorial = c == "all" ? theory::Combinatoriality::All : theory::Combinatoriality::Semi;
    }
    if (!f.combinatorialWith.is_none())
        q.combinatorialWith = Kinds(f.combinatorialWith);
    // Pairs each argument with the list it fills, so one loop serves all three sizes. None adds
    // nothing, and a single name such as "3-11" adds one class.
    for (const auto& [given, list] : {std::pair{&f.trichords, &q.trichords},
                                      std::pair{&f.tetrachords, &q.tetrachords},
                                      std::pair{&f.hexachords, &q.hexachords}})
        for (const py::handle item : Items(*given))
            list->push_back(ClassOfGiven(item));
    if (!f.derived.is_none())
        q.derivedFrom = ClassOfGiven(f.derived);
    if (f.invariant) {
        const std::string i = Lower(*f.invariant);
        if (i != "r" && i != "ri")
            throw py::value_error("invariant must be \"r\" or \"ri\", not " +
                                  py::repr(py::str(*f.invariant)).cast<std::string>() + ".");
        (i == "r" ? q.invariantR : q.invariantRI) = true;
    }
    if (!f.begins.is_none())
        q.begins = Segment(f.begins, "begins");
    if (!f.contains.is_none())
        q.contains = Segments(f.contains, "contains");
    if (!f.noIntervals.is_none())
        q.excludedIntervals = Intervals(f.noIntervals);
    if (!f.intervals.is_none())
        q.requiredIntervals = Intervals(f.intervals);
    if (!f.intervalsAt.is_none()) {
        // A dictionary is read through its items, so {0: [3, 4]} and [(0, [3, 4])] mean the same:
        // position 0 with the intervals 3 and 4. A single interval, as in {0: 3}, works too.
        const py::object pairs = py::isinstance<py::dict>(f.intervalsAt) ? f.intervalsAt.attr("items")()
                                                                        : f.intervalsAt;
        for (const py::handle pair : pairs) {
            const auto items = pair.cast<py::sequence>();
            q.successions.push_back({items[0].cast<int32_t>(), Intervals(items[1])});
        }
    }
    // Comes last, when the fields from all the filters are in place.
    theory::CheckQuery(q); // ValueError, saying what cannot be searched
    return q;
}

// The rows a search hands over, between its thread and the caller's.
struct Handover {
    // Guards the fields below except changed, which signals both ways: rows or the end to the
    // caller, room or stop to the search. Each side therefore waits on a condition of its own and
    // tests it again after waking.
    std::mutex mutex;
    std::condition_variable changed;
    // Holds at most 65536 rows. With a full batch already handed to the caller, one search keeps
    // up to 131072 rows in memory.
    std::deque<PitchClassRow> rows;
    bool done = false, stop = false, waiting = false;
    std::exception_ptr error;
};

// Hands rows from the search thread to Python in batches. The thread starts at the first Next(),
// not in the constructor, and Refill moves what has gathered in the Handover into batch_, from
// which Next() serves without locking. Once closed, by the caller, by Ctrl-C or at the end of the
// rows, it does not start again.
class RowSearch {
public:
    RowSearch(theory::RowQuery query, int32_t threads) : query_(std::move(query)), threads_(threads) {}
    // Needed because destroying a std::thread that is still joinable terminates the process.
    ~RowSearch() { Close(); }
    RowSearch(const RowSearch&) = delete;
    RowSearch& operator=(const RowSearch&) = delete;

    RowObject Next()
    {
        // With a batch of three, the first row is returned after the refill below, which leaves
        // taken_ at 1; the next two calls return items 1 and 2, and the one after finds taken_ at
        // 3 and refills.
        if (taken_ < batch_.size())
            return {batch_[taken_++]};
        Refill();
        if (batch_.empty())
            throw py::stop_iteration();
        taken_ = 1;
        return {batch_[0]};
    }

    // Ends the search; the rows not taken are let go.
    void Close()
    {
        // thread_ is not joinable both before the start and after the end; this flag tells the two
        // apart, so a later Next() stops instead of starting a new search.
        finished_ = true;
        batch_.clear();
        taken_ = 0;
        // Makes a second Close() harmless, and also guards h_, which is null until Start() has
        // run.
        if (!thread_.joinable())
            return;
        {
            // Set under the lock, so that a search thread between testing its condition and going
            // to sleep cannot miss the wake-up.
            const std::lock_guard lock(h_->mutex);
            h_->stop = true;
        }
        h_->changed.notify_all();
        // The GIL is let go meanwhile where it is held (a generator may be
        // closed, or collected, where it is not).
        if (PyGILState_Check()) {
            const py::gil_scoped_release released;
            thread_.join();
        } else {
            thread_.join();
        }
    }

private:
    void Start()
    {
        h_ = std::make_shared<Handover>();
        // The thread gets its own copies of the query and the thread count and a share in the
        // Handover; it does not refer to this object.
        thread_ = std::thread([h = h_, query = query_, threads = threads_] {
            // An exception leaving a thread's function would terminate the process, so it is
            // stored for the caller's thread to throw.
            try {
                theory::SearchRows(
                    query,
                    [&](const PitchClassRow& row) {
                        std::unique_lock lock(h->mutex);
                        // Holds the search back while the queue is full. stop is part of the
                        // condition so that Close() can wake a search that no caller will make
                        // room for.
                        h->changed.wait(lock, [&] { return h->stop || h->rows.size() < kWaiting; });
                        if (h->stop)
                            return false;
                        h->rows.push_back(row);
                        // Skips the notification while the caller is busy with its batch; waiting
                        // is read and written under the mutex.
                        if (h->waiting)
                            h->changed.notify_all();
                        return true;
                    },
                    threads);
            } catch (...) {
                const std::lock_guard lock(h->mutex);
                h->error = std::current_exception();
            }
            {
                // Set after the error, so a caller that sees done finds the error already in
                // place. It is set on success, stop and failure alike.
                const std::lock_guard lock(h->mutex);
                h->done = true;
            }
            h->changed.notify_all();
        });
    }

    // The rows found since the last batch, waiting, the GIL let go, until
    // there are some or the search has ended; Ctrl-C ends it.
    void Refill()
    {
        batch_.clear();
        // No thread means either not yet started or closed. In the closed case the batch stays
        // empty, and Next() turns that into StopIteration.
        if (!thread_.joinable()) {
            if (finished_)
                return;
            Start();
        }
        for (;;) {
            bool ready = false;
            {
                // Declared before the lock, so it is undone after it: the mutex is free again
                // before this thread waits for the GIL.
                const py::gil_scoped_release released;
                std::unique_lock lock(h_->mutex);
                h_->waiting = true;
                // Wakes on a row or the end, and otherwise after 50 ms, so that the signal check
                // below gets its turn even when no row turns up.
                h_->changed.wait_for(lock, kLookEvery, [&] { return !h_->rows.empty() || h_->done; });
                h_->waiting = false;
                if (!h_->rows.empty()) {
                    // Takes all waiting rows at once, so the mutex is locked once for a batch and
                    // not for each row.
                    batch_.assign(h_->rows.begin(), h_->rows.end());
                    h_->rows.clear();
                    ready = true;
                } else if (h_->done) {
                    ready = true;
                }
            }
            h_->changed.notify_all(); // room for more
            if (ready)
                break;
            // Needs the GIL, which is back by now. The search is closed before the exception goes
            // out, so no thread keeps running after Ctrl-C.
            if (PyErr_CheckSignals() != 0) {
                Close();
                throw py::error_already_set();
            }
        }
        // Empty here means done without rows left; rows found before a failure have been handed
        // out first. The error is fetched before Close() and thrown after it, when the thread has
        // been joined.
        if (batch_.empty()) { // the search has ended
            std::exception_ptr error;
            {
                const std::lock_guard lock(h_->mutex);
                error = h_->error;
            }
            Close();
            if (error)
                std::rethrow_exception(error);
        }
    }

    theory::RowQuery query_;
    int32_t threads_;
    std::shared_ptr<Handover> h_;
    std::thread thread_;
    std::vector<PitchClassRow> batch_;
    std::size_t taken_ = 0;
    bool finished_ = false;
};

} // namespace

// Iterating returns the object itself, so two loops over one RowSearch share its rows: the second
// goes on where the first stopped.
void BindSearch(py::module_& m)
{
    py::class_<RowSearch>(m, "RowSearch", R"(The rows a search finds, as a generator: each Row as it is found, in ascending order (rows
compared as their twelve numbers), the same on every machine.

The search runs on threads of its own while the caller goes on; it ends when every row has been
given, when close() is called or the generator let go, and at Ctrl-C, which comes out as
KeyboardInterrupt. As a context manager it closes at the end of the block.)")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RowSearch::Next, "The next row found; StopIteration once the search has ended.")
        .def("close", &RowSearch::Close, "Ends the search now; it gives no more rows.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](RowSearch& s, const py::args&) {
            s.Close();
            // False lets an exception from the with block go on to the caller.
            return false;
        });

    m.def(
        "search",
        [](bool allInterval, const std::optional<std::string>& combinatorial, const py::object& combinatorialWith,
           const py::object& trichords, const py::object& tetrachords, const py::object& hexachords,
           const py::object& derived, const std::optional<std::string>& invariant, const py::object& begins,
           const py::object& contains, const py::object& noIntervals, const py::object& intervals,
           const py::object& intervalsAt, const std::string& classes, bool everyRow, bool count,
           const std::optional<int32_t>& threads) -> py::object {
            Filters f;
            f.allInterval = allInterval;
            f.combinatorial = combinatorial;
            f.combinatorialWith = combinatorialWith;
            f.trichords = trichords;
            f.tetrachords = tetrachords;
            f.hexachords = hexachords;
            f.derived = derived;
            f.invariant = invariant;
            f.begins = begins;
            f.contains = contains;
            f.noIntervals = noIntervals;
            f.intervals = intervals;
            f.intervalsAt = intervalsAt;
            f.classes = classes;
            f.everyRow = everyRow;
            // All filters are converted and checked during the call, so a wrong one raises from
            // search() itself and not from the first step of the loop.
            theory::RowQuery query = QueryOf(f);
            if (threads && *threads < 1)
                throw py::value_error("threads must be 1 or more, not " + std::to_string(*threads) + ".");
            const int32_t n = threads.value_or(Processors());
            if (count) {
                // A count takes a fraction of a second on any machine: Ctrl-C
                // is taken once it is done.
                int64_t counted = 0;
                {
                    const py::gil_scoped_release released;
                    // Can run without the GIL because the query no longer holds any Python
                    // objects.
                    counted = theory::CountRows(query, n);
                }
                if (PyErr_CheckSignals() != 0)
                    throw py::error_already_set();
                return py::int_(counted);
            }
            // Python takes ownership; when the object is collected, its destructor closes the
            // search. No thread runs until the first row is asked for.
            return py::cast(std::make_unique<RowSearch>(std::move(query), n));
        },
        py::kw_only(), py::arg("all_interval") = false, py::arg("combinatorial") = py::none(),
        py::arg("combinatorial_with") = py::none(), py::arg("trichords") = py::none(),
        py::arg("tetrachords") = py::none(), py::arg("hexachords") = py::none(), py::arg("derived") = py::none(),
        py::arg("invariant") = py::none(), py::arg("begins") = py::none(), py::arg("contains") = py::none(),
        py::arg("no_intervals") = py::none(), py::arg("intervals") = py::none(),
        py::arg("intervals_at") = py::none(), py::arg("classes") = "tri", py::arg("every_row") = false,
        py::arg("count") = false, py::arg("threads") = py::none(),
        R"(Looks through all 479001600 twelve-tone rows for those that pass every filter given, as rsd
search does: a generator of Rows (a RowSearch), or with count=True how many there are.

all_interval         each interval 1 to 11 once between neighbours
combinatorial        "semi" or "all": hexachordally combinatorial, as analyse() finds it
combinatorial_with   kinds of form it is combinatorial with: "P I RI", or ["I"] (R: other than R0)
trichords, tetrachords, hexachords
                     set classes among the discrete segments, in any order: Forte's names
                     ("3-11"), pitch classes ([0, 3, 7], "0 3 7") or SetClass values; a list for more
derived              every discrete trichord (or tetrachord) of this class
invariant            "r" or "ri": equal to one of its own R (or RI) forms
begins               beginning with these classes: [0, 1, 4], "C Db E"
contains             holding these classes side by side, in order: [0, 4, 7], or a list of such
no_intervals, intervals
                     intervals between neighbours (1..11, N and 12 - N one) it lacks, or has
intervals_at         {position: [intervals]}: these intervals upwards from the class at position on

Of each class of rows (classes="tri": transpositions, inversions, retrogrades and their
inversions; "t", "ti", or "trim" with the M5 and M7 forms) it gives the least row that passes
(beginning on 0 where no filter names classes), or every row that passes with every_row=True.
It runs on the processors this process may use (threads to choose). ValueError for a filter that
cannot be searched, saying why.)");
}

} // namespace python
