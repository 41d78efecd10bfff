#!/usr/bin/python3
"""rsd analyse --json as a script reads it: Python's own json module parses
the output, and the published facts of textbook rows are found in it.

Usage: rsd_analyse_json_test.py PATH/TO/rsd
"""

import json
import subprocess
import sys

RSD = sys.argv[1]
failures = []


def analyse(*args):
    done = subprocess.run([RSD, "analyse", "--json", *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"exit {done.returncode}: {done.stderr}")
    return json.loads(done.stdout)


def check(name, got, expected):
    if got != expected:
        failures.append(f"{name}: {got!r}, not {expected!r}")


# Schoenberg, Piano Piece op. 33a: with P0 as given, hexachordally
# combinatorial with I5 (and trivially with R0); 48 distinct forms.
op33a = analyse("Bb F C B A F# C# D# G Ab D E")
check("op33a row", op33a["row"], [10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4])
check("op33a names", op33a["names"], ["A#", "F", "C", "B", "A", "F#", "C#", "D#", "G", "G#", "D", "E"])
check("op33a labels", op33a["labels"], "given")
check("op33a forms", op33a["distinct_forms"], 48)
check("op33a equal", op33a["forms_equal_to_row"], ["P0"])
check("op33a combinatorial", op33a["combinatorial_forms"], ["I5", "R0"])
check("op33a semi", (op33a["semi_combinatorial"], op33a["all_combinatorial"]), (True, False))
check("op33a all-interval", op33a["all_interval"], False)
check("op33a tetrachord 3", op33a["tetrachords"][2],
      {"classes": [7, 8, 2, 4], "forte_name": "4-Z15", "prime_form": [0, 1, 4, 6]})

# From C, the row on Bb is P10 and its combinatorial inversion I3.
op33a_c = analyse("Bb F C B A F# C# D# G Ab D E", "--labels", "c", "--flats")
check("op33a from C", op33a_c["combinatorial_forms"], ["I3", "R10"])
check("op33a flats", op33a_c["names"][0], "Bb")

# Berg, Lyric Suite: all-interval, 24 distinct forms (R0 = P6).
berg = analyse("5 4 0 9 7 2 8 1 3 6 T E")
check("Berg intervals", berg["intervals"], [11, 8, 9, 10, 7, 6, 5, 2, 3, 4, 1])
check("Berg all-interval", berg["all_interval"], True)
check("Berg forms", berg["distinct_forms"], 24)
check("Berg equal", berg["forms_equal_to_row"], ["P0", "R6"])
check("Berg hexachords", [h["forte_name"] for h in berg["hexachords"]], ["6-32", "6-32"])

# Webern, Concerto op. 24: derived from 3-3 [0,1,4].
op24 = analyse("B Bb D Eb G F# G# E F C C# A")
check("op24 derived", (op24["derived_from_trichords"], op24["derived_from_tetrachords"]), (True, False))
check("op24 trichords", {t["forte_name"] for t in op24["trichords"]}, {"3-3"})
check("op24 prime form", op24["trichords"][0]["prime_form"], [0, 1, 4])

for failure in failures:
    print("FAILED", failure)
print(f"{len(failures)} of the checks failed" if failures else "all checks passed")
sys.exit(1 if failures else 0)
