#!/usr/bin/python3
"""The anchor of bench/row_analysis.sh: the analysis of a twelve-tone row in
plain Python, field for field what theory::Analyse gives (intervals,
all-interval, distinct forms, the forms equal to the row, the combinatorial
forms, semi- and all-combinatoriality, the Forte classes of the discrete
trichords, tetrachords and hexachords, derivation), written as a student of
the subject would: lists, sets and the textbook prime-form rule.

  row_analysis.py time ROWS [N [PASSES]]  the first N rows (all), seconds a row,
                                          the best of PASSES (3)
  row_analysis.py digest ROWS [N]         each analysis, one line a row

bench/python_module.py imports its analyse() as the anchor of the module's.
"""

import sys
import time

TRICHORDS = "012 013 014 015 016 024 025 026 027 036 037 048"
TETRACHORDS = ("0123 0124 0134 0125 0126 0127 0145 0156 0167 0235 0135 0236 0136 0237 0146 "
               "0157 0347 0147 0148 0158 0246 0247 0257 0248 0268 0358 0258 0369 0137")
PENTACHORDS = ("01234 01235 01245 01236 01237 01256 01267 02346 01246 01346 02347 01356 01248 "
               "01257 01268 01347 01348 01457 01367 01378 01458 01478 02357 01357 02358 02458 "
               "01358 02368 01368 01468 01369 01469 02468 02469 02479 01247 03458 01258")
HEXACHORDS = ("012345 012346 012356 012456 012367 012567 012678 023457 012357 013457 012457 012467 013467 013458 "
              "012458 014568 012478 012578 013478 014589 023468 012468 023568 013468 013568 013578 013469 013569 "
              "013689 013679 013589 024579 023579 013579 02468A 012347 012348 012378 023458 012358 012368 012369 "
              "012568 012569 023469 012469 012479 012579 013479 014679")
Z = {4: {15, 29}, 5: {12, 17, 18, 36, 37, 38},
     6: {3, 4, 6, 10, 11, 12, 13, 17, 19, 23, 24, 25, 26, 28, 29, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46,
         47, 48, 49, 50}}


def prime_form(classes):
    """Forte's rule: of the rotations of the set and of its inversion, moved
    to 0, the least span, then the least second class, third, ..."""
    best = None
    for shape in (sorted(set(c % 12 for c in classes)), sorted(set(-c % 12 for c in classes))):
        for r in range(len(shape)):
            candidate = [(shape[(r + i) % len(shape)] - shape[r]) % 12 for i in range(len(shape))]
            key = [candidate[-1]] + candidate
            if best is None or key < best[0]:
                best = (key, candidate)
    return tuple(best[1])


def forte_names():
    names = {}
    for n, table in ((3, TRICHORDS), (4, TETRACHORDS), (5, PENTACHORDS), (6, HEXACHORDS)):
        for i, digits in enumerate(table.split()):
            form = tuple(int(d, 16) for d in digits)
            number = i + 1
            names[form] = f"{n}-{'Z' if number in Z.get(n, ()) else ''}{number}"
            if n < 6:
                complement = prime_form([c for c in range(12) if c not in form])
                names[complement] = f"{12 - n}-{'Z' if number in Z.get(n, ()) else ''}{number}"
    return names


NAMES = forte_names()
KINDS = ("P", "I", "R", "RI")


def forms(row):
    """The 48 forms, P0 as given."""
    out = []
    for kind in KINDS:
        for level in range(12):
            start = row[0] + level
            sign = -1 if kind in ("I", "RI") else 1
            form = [(start + sign * (c - row[0])) % 12 for c in row]
            if kind in ("R", "RI"):
                form.reverse()
            out.append((f"{kind}{level}", kind, form))
    return out


def analyse(row):
    intervals = [(row[i + 1] - row[i]) % 12 for i in range(11)]
    all_interval = len(set(intervals)) == 11
    every = forms(row)
    distinct = len(set(tuple(f) for _, _, f in every))
    equal = [label for label, _, f in every if f == row]
    first = set(row[:6])
    combinatorial, kinds = [], set()
    for label, kind, form in every:
        if not first & set(form[:6]):
            combinatorial.append(label)
            if not (kind == "R" and form == row[::-1]):
                kinds.add(kind)
    counted = len(kinds & {"P", "I", "RI"})
    segments = {}
    for size in (3, 4, 6):
        segments[size] = [NAMES[prime_form(row[i:i + size])] for i in range(0, 12, size)]
    return (intervals, all_interval, distinct, equal, combinatorial, counted == 1, counted == 3,
            segments[3], segments[4], segments[6], len(set(segments[3])) == 1, len(set(segments[4])) == 1)


def digest(a):
    intervals, ai, distinct, equal, comb, semi, allc, tri, tetra, hexa, d3, d4 = a
    flag = lambda b: "1" if b else "0"
    return " ".join([",".join(map(str, intervals)), flag(ai), str(distinct), ",".join(equal), ",".join(comb),
                     flag(semi), flag(allc), ",".join(tri), ",".join(tetra), ",".join(hexa), flag(d3), flag(d4)])


def main():
    what, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        rows = [[int(c) for c in line.split()] for line in f if line.strip()]
    if len(sys.argv) > 3:
        rows = rows[:int(sys.argv[3])]
    if what == "digest":
        for row in rows:
            print(digest(analyse(row)))
        return
    best = None
    for _ in range(int(sys.argv[4]) if len(sys.argv) > 4 else 3):
        start = time.perf_counter()
        for row in rows:
            analyse(row)
        seconds = (time.perf_counter() - start) / len(rows)
        best = seconds if best is None else min(best, seconds)
    print(f"{best:.12f}")


if __name__ == "__main__":
    main()
