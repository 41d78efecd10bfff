// The row workbench's figures, in the window as it runs (on whatever Qt
// platform it is given; bench/workbench.sh gives it an Xvfb of its own at
// 1280x720), each beside an anchor measured in the same rounds:
//  - a new row's matrix and analysis on screen: the row set and the window
//    brought up to date (layout, paint, flush to the display), beside the
//    same window brought up to date after a change of nothing;
//  - a search's first rows on screen: a filter changed to the list painted
//    with its first rows, beside theory::SearchRows alone on a thread of its
//    own to its first row, for the same query;
//  - the window while a long search runs: the longest gap between the ticks
//    of a 1 ms precise timer, beside the same second with no search.
// Usage: workbench_bench [ROUNDS]     (default 5; build in Release for figures)

#include "BenchSupport.h"

#include "app/RowWorkbench.h"
#include "app/SearchPanel.h"
#include "theory/RowSearch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Spread {
    double min, median, max;
};
Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Every event the window has waiting handled: layout, paint, and the flush
// of what was painted to the display.
void BringUpToDate() { QApplication::processEvents(QEventLoop::AllEvents); }

// Runs the event loop until `done` holds, or 10 s.
template <typename Done>
bool RunUntil(Done done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// The longest gap, in ms, between the ticks of a 1 ms precise timer over
// `ms` of the event loop.
double LongestGap(int ms)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer); // the coarse default would hide the gaps asked about
    tick.setInterval(1);
    Clock::time_point last = Clock::now();
    double longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, Ms(now - last));
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    last = Clock::now();
    tick.start();
    loop.exec();
    return longest;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;

    TMidiArray phrase(nullptr); // no device: nothing is heard here
    for (int32_t p = 40; p <= 90; ++p)
        phrase.AddNote(p, 10 * p - 250, p + 35);
    app::RowWorkbench window(&phrase);
    window.resize(1280, 720);
    window.show();
    RunUntil([&] { return window.isVisible(); });
    BringUpToDate();
    app::SearchPanel& search = *window.Search();

    std::printf("row workbench figures, %d rounds; load average %s\n", rounds, bench::LoadAverage().c_str());

    // ---- A new row on screen.
    std::vector<theory::PitchClassRow> rows;
    for (uint64_t seed = 1; seed <= 64; ++seed)
        rows.push_back(app::RowOfSeed(seed));
    std::vector<double> rowMs, anchorMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> row, anchor;
        for (const theory::PitchClassRow& r : rows) {
            Clock::time_point start = Clock::now();
            window.update();
            BringUpToDate();
            anchor.push_back(Ms(Clock::now() - start));
            start = Clock::now();
            window.SetRow(r);
            window.update(); // the window as a whole, as the anchor paints it
            BringUpToDate();
            row.push_back(Ms(Clock::now() - start));
        }
        rowMs.insert(rowMs.end(), row.begin(), row.end());
        anchorMs.insert(anchorMs.end(), anchor.begin(), anchor.end());
        ratios.push_back(Median(row) / Median(anchor));
    }
    Spread s = SpreadOf(rowMs), a = SpreadOf(anchorMs), q = SpreadOf(ratios);
    std::printf("new row on screen:    min %.2f median %.2f max %.2f ms  (window brought up to date alone: "
                "min %.2f median %.2f max %.2f ms; ratio of round medians min %.2f median %.2f max %.2f)  "
                "load %s\n",
                s.min, s.median, s.max, a.min, a.median, a.max, q.min, q.median, q.max, bench::LoadAverage().c_str());

    // ---- A search's first rows on screen.
    struct Filter {
        const char* name;
        void (*set)(app::SearchPanel&, bool on);
    };
    const Filter filters[] = {
        {"all-interval", [](app::SearchPanel& p, bool on) { p.AllInterval()->setChecked(on); }},
        {"all-combinatorial", [](app::SearchPanel& p, bool on) { p.Combinatorial()->setCurrentIndex(on ? 2 : 0); }},
        {"a hexachord of 6-Z17",
         [](app::SearchPanel& p, bool on) {
             p.Hexachord()->setCurrentIndex(on ? p.Hexachord()->findText("6-Z17", Qt::MatchStartsWith) : 0);
         }},
        {"derived from 3-3",
         [](app::SearchPanel& p, bool on) {
             p.Derived()->setCurrentIndex(on ? p.Derived()->findText("3-3 ", Qt::MatchStartsWith) : 0);
         }},
    };
    bool shown = false;
    QObject::connect(&search, &app::SearchPanel::firstShown, [&] { shown = true; });
    for (const Filter& f : filters) {
        std::vector<double> first, alone, ratio;
        for (int round = 0; round < rounds; ++round) {
            // The anchor: the same query, searched alone to its first row.
            f.set(search, true);
            RunUntil([&] { return !search.Searching(); });
            const theory::RowQuery query = *search.Query();
            Clock::time_point start = Clock::now();
            std::thread([&] { theory::SearchRows(query, [](const theory::PitchClassRow&) { return false; }); }).join();
            alone.push_back(Ms(Clock::now() - start));
            f.set(search, false);
            RunUntil([&] { return !search.Searching(); });
            BringUpToDate();

            shown = false;
            start = Clock::now();
            f.set(search, true); // searches as the filter changes
            RunUntil([&] { return shown; });
            first.push_back(Ms(Clock::now() - start));
            ratio.push_back(first.back() / alone.back());
            RunUntil([&] { return !search.Searching(); });
            f.set(search, false);
            RunUntil([&] { return !search.Searching(); });
        }
        s = SpreadOf(first), a = SpreadOf(alone), q = SpreadOf(ratio);
        std::printf("first rows on screen, %-20s min %.2f median %.2f max %.2f ms  (SearchRows alone to its first "
                    "row: min %.2f median %.2f max %.2f ms; ratio min %.1f median %.1f max %.1f)  load %s\n",
                    (std::string(f.name) + ":").c_str(), s.min, s.median, s.max, a.min, a.median, a.max, q.min,
                    q.median, q.max, bench::LoadAverage().c_str());
    }

    // ---- The window while a search runs: every row under transposition
    // alone, 39,916,800 of them, counted while the first are listed.
    std::vector<double> during, idle;
    for (int round = 0; round < rounds; ++round) {
        idle.push_back(LongestGap(1000));
        search.Classes()->setCurrentIndex(0);
        during.push_back(LongestGap(1000));
        const bool still = search.Searching();
        RunUntil([&] { return !search.Searching(); });
        search.Classes()->setCurrentIndex(2);
        RunUntil([&] { return !search.Searching(); });
        if (!still)
            std::printf("  (round %d: the search ended within the second measured)\n", round + 1);
    }
    s = SpreadOf(during), a = SpreadOf(idle);
    std::printf("longest gap of the event loop in 1 s of search: min %.1f median %.1f max %.1f ms  (with no search: "
                "min %.1f median %.1f max %.1f ms)  load %s\n",
                s.min, s.median, s.max, a.min, a.median, a.max, bench::LoadAverage().c_str());
    return 0;
}
