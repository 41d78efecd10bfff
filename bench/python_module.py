#!/usr/bin/python3
"""The Python module's figures, in one run, each measured against its anchor
in turn, round by round, with the load average beside each round:

1. 100,000 rows analysed through the module (Row(...).analyse(); then with
   the plain analysis's fields read from it as Python values; and with every
   field of rsd analyse, .as_dict()) against the plain Python
   analysis of the same fields (bench/row_analysis.py), first shown to agree
   row for row: the plain one's time a row over the module's.
2. The cost of one call: the module's analyse() a row against
   theory::Analyse in C++ (bench/row_analysis_bench), and the difference,
   which is the binding's.
3. The search from Python (every row the generator gives taken) against
   rsd search printing the same rows to /dev/null, filter by filter, each
   the best of three runs.

  bench/python_module.py BUILD [ROUNDS]   (BUILD: a build folder, e.g. build/plain; ROUNDS: 5)
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(build, "python"), here]

import rangeserialism as rs  # noqa: E402
import row_analysis  # noqa: E402  (the plain Python analysis)

RSD = os.path.join(build, "cli", "rsd")
ANALYSIS_BENCH = os.path.join(build, "bench", "row_analysis_bench")


def load():
    return "{:.1f} {:.1f} {:.1f}".format(*os.getloadavg())


def spread(values, unit="", scale=1.0, digits=1):
    values = sorted(v * scale for v in values)
    f = f"{{:.{digits}f}}{unit}"
    return "min " + f.format(values[0]) + "  median " + f.format(statistics.median(values)) + "  max " + \
        f.format(values[-1])


def analyse_all(rows):
    for row in rows:
        rs.Row(row).analyse()


def as_dict_all(rows):
    for row in rows:
        rs.Row(row).analyse().as_dict()


def read_fields(row):
    a = rs.Row(row).analyse()
    return (a.intervals, a.all_interval, a.distinct_forms, a.forms_equal_to_row, a.combinatorial_forms,
            a.semi_combinatorial, a.all_combinatorial, [s.forte_name for s in a.trichords],
            [s.forte_name for s in a.tetrachords], [s.forte_name for s in a.hexachords], a.derived_from_trichords,
            a.derived_from_tetrachords)


def fields_all(rows):
    for row in rows:
        read_fields(row)


def plain_all(rows):
    for row in rows:
        row_analysis.analyse(row)


def best_of(passes, work):
    best = None
    for _ in range(passes):
        start = time.perf_counter()
        work()
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


# ---- 1 and 2: the analysis.

draw = random.Random(33)
rows = []
for _ in range(100000):
    row = list(range(12))
    draw.shuffle(row)
    rows.append(row)
plain_rows = rows[:2000]  # plain Python takes a while a row


def same_fields(row):
    return read_fields(row) == row_analysis.analyse(row)


assert all(same_fields(row) for row in rows[:5000]), "the module and the plain Python analysis differ"
print("the module and the plain Python analysis agree on the first 5000 rows")

with tempfile.NamedTemporaryFile("w", suffix=".rows") as listed:
    listed.writelines(" ".join(map(str, row)) + "\n" for row in rows)
    listed.flush()
    analysed, read, as_dicts, plain, cpp = [], [], [], [], []
    for r in range(1, rounds + 1):
        seen = load()
        # Each result let go as the next is made, as in row_analysis.py's own loop.
        module_row = best_of(3, lambda: analyse_all(rows)) / len(rows)
        read_row = best_of(3, lambda: fields_all(rows)) / len(rows)
        dict_row = best_of(3, lambda: as_dict_all(rows)) / len(rows)
        plain_row = best_of(3, lambda: plain_all(plain_rows)) / len(plain_rows)
        cpp_row = float(subprocess.run([ANALYSIS_BENCH, "time", listed.name, "5"], capture_output=True, text=True,
                                       check=True).stdout)
        analysed.append(module_row), read.append(read_row), as_dicts.append(dict_row)
        plain.append(plain_row), cpp.append(cpp_row)
        print(f"round {r}: module {module_row * 1e6:.2f} us a row ({read_row * 1e6:.2f} with the same fields read, "
              f"{dict_row * 1e6:.2f} with as_dict), plain Python "
              f"{plain_row * 1e6:.0f} us, C++ {cpp_row * 1e9:.0f} ns (load {seen})")
print()
print("1. 10^5 rows analysed: plain Python's time a row over the module's")
print("   analyse()            " + spread([p / m for p, m in zip(plain, analysed)], "x", digits=0))
print("   the same fields read " + spread([p / f for p, f in zip(plain, read)], "x", digits=0))
print("   analyse().as_dict()  " + spread([p / d for p, d in zip(plain, as_dicts)], "x", digits=0))
print("   module, a row        " + spread(analysed, " us", 1e6, 2))
print("   plain Python, a row  " + spread(plain, " us", 1e6, 0))
print("2. one call, Row(...).analyse(): the module's time over C++'s, and what the binding adds")
print("   ratio                " + spread([m / c for m, c in zip(analysed, cpp)], "x", digits=1))
print("   C++ a row            " + spread(cpp, " ns", 1e9, 0))
print("   the binding's part   " + spread([m - c for m, c in zip(analysed, cpp)], " ns", 1e9, 0))

# ---- 3: the search.

SEARCHES = [
    ("all-interval", {"all_interval": True}, ["--all-interval"]),
    ("all-combinatorial", {"combinatorial": "all"}, ["--combinatorial", "all"]),
    ("derived from 3-3, every row", {"derived": "3-3", "every_row": True}, ["--derived", "3-3", "--all"]),
    ("all-interval, every row", {"all_interval": True, "every_row": True}, ["--all-interval", "--all"]),
    ("semi-combinatorial", {"combinatorial": "semi"}, ["--combinatorial", "semi"]),
    ("every class (9985920 rows)", {}, []),
]


# Each the best of three runs, so that a moment of the machine's load (the
# smallest searches take some 20 ms) is not taken for either's cost.
def python_search(filters):
    taken = []

    def run():
        taken.append(sum(1 for _ in rs.search(**filters)))

    return best_of(3, run), taken[-1]


def rsd_search(options):
    with open(os.devnull, "w") as nowhere:
        return best_of(3, lambda: subprocess.run([RSD, "search", *options], stdout=nowhere, check=True))


print()
print("3. the search, every row taken: Python's time over rsd search printing them (to /dev/null)")
for name, filters, options in SEARCHES:
    ratios, mine, theirs, loads = [], [], [], []
    for _ in range(rounds):
        loads.append(load())
        p, taken = python_search(filters)
        c = rsd_search(options)
        ratios.append(p / c), mine.append(p), theirs.append(c)
    print(f"   {name}, {taken} rows: {spread(ratios, 'x', digits=2)}; Python {spread(mine, ' s', digits=3)}, "
          f"rsd {spread(theirs, ' s', digits=3)} (loads {', '.join(loads)})")
