"""Set classes and the search through the module: every field of rsd set,
counts equal to rsd search --count, the rows rsd search prints in its
order, a generator that stops when let go or at Ctrl-C, and the errors."""

import json
import os
import signal
import threading
import time

import pytest

import rangeserialism as rs


@pytest.mark.parametrize("given, text, rule", [
    ([0, 1, 4, 6], "0 1 4 6", "forte"),
    ("C Db E F#", "C Db E F#", "forte"),
    ([0, 1, 3, 7, 8], "0 1 3 7 8", "rahn"),       # 5-20, where the two rules differ
    ("6-z17", "6-Z17", "rahn"),
    ([11, 0, 2, 4, 14], "11 0 2 4", "forte"),    # taken mod 12, repeats once
    ([], "", "forte"),
])
def test_a_set_class_has_every_field_of_rsd_set(rsd, given, text, rule):
    args = ["set", text, "--json"] + (["--rahn"] if rule == "rahn" else [])
    if not text:
        args = ["set", "--table", "--cardinality", "0", "--json"]
    printed = json.loads(rsd(*args).stdout)
    found = rs.set_class(given, rule=rule)
    if not text:
        printed = dict(printed["classes"][0], set=[], normal_form=[], rule="forte")
    assert found.as_dict() == printed
    assert found.forte_name == printed["forte_name"] and found.normal_form == printed["normal_form"]
    assert (found.z_partner.forte_name if found.z_partner else None) == printed["z_partner"]
    assert [c.forte_name for c in found.contains] == printed["contains"]
    assert rs.set_class(found.prime_form) == found and hash(rs.set_class(found.set)) == hash(found)


def test_the_table_is_rsds(rsd):
    for rule in ("forte", "rahn"):
        printed = json.loads(rsd("set", "--table", "--json", *(["--rahn"] if rule == "rahn" else [])).stdout)
        assert [c.as_dict() for c in rs.set_classes(rule=rule)] == printed["classes"]
    sixes = rs.set_classes(6)
    assert (len(rs.set_classes()), len(sixes), str(sixes[16])) == (224, 50, "6-Z17")
    assert rs.Row("Bb F C B A F# C# D# G Ab D E").analyse().tetrachords[2].set_class == rs.set_class("4-Z15")
    with pytest.raises(ValueError, match='"H" is not a pitch class'):
        rs.set_class("C H")
    with pytest.raises(TypeError):
        rs.set_class([0.5])
    with pytest.raises(ValueError, match="cardinality must be from 0 to 12"):
        rs.set_classes(13)


# Filters as the module and rsd search take them.
SEARCHES = [
    ("every class", {}, []),
    ("every row", {"every_row": True}, ["--all"]),
    ("all-interval, by inversion", {"all_interval": True, "classes": "ti"}, ["--all-interval", "--classes", "ti"]),
    ("all-interval rows on C", {"all_interval": True, "every_row": True, "begins": [0]},
     ["--all-interval", "--all", "--begins", "0"]),
    ("all-combinatorial, no tritone", {"combinatorial": "all", "no_intervals": 6},
     ["--combinatorial", "all", "--no-interval", "6"]),
    ("semi, with I", {"combinatorial": "semi", "combinatorial_with": "I"},
     ["--combinatorial", "semi", "--combinatorial-with", "I"]),
    ("trichords by name and by classes", {"trichords": ["3-11", [0, 3, 7]]},
     ["--trichord", "3-11", "--trichord", "0 3 7"]),
    ("a hexachord", {"hexachords": rs.set_class("6-Z17")}, ["--hexachord", "6-Z17"]),
    ("derived from 3-3", {"derived": "3-3", "classes": "trim"}, ["--derived", "3-3", "--classes", "trim"]),
    ("RI-invariant", {"invariant": "ri"}, ["--invariant", "ri"]),
    ("segments", {"contains": [[0, 4, 7], "C# D"], "begins": "C"},
     ["--contains", "0 4 7", "--contains", "C# D", "--begins", "C"]),
    ("intervals in place", {"intervals_at": {0: [1, 3], 5: "2"}, "intervals": [5]},
     ["--intervals-at", "0", "1 3", "--intervals-at", "5", "2", "--interval", "5"]),
]


@pytest.mark.parametrize("name, filters, options", SEARCHES, ids=[s[0] for s in SEARCHES])
def test_search_counts_equal_rsd_search_count(rsd, name, filters, options):
    assert rs.search(**filters, count=True) == int(rsd("search", *options, "--count").stdout), name


def test_the_rows_are_rsds_in_its_order(rsd):
    for filters, options in [({"all_interval": True}, ["--all-interval"]),
                             ({"derived": [0, 1, 4], "every_row": True}, ["--derived", "0 1 4", "--all"])]:
        printed = json.loads(rsd("search", *options, "--json").stdout)["rows"]
        assert [row.classes for row in rs.search(**filters)] == printed
    with rs.search() as rows:
        first = [next(rows) for _ in range(3)]
    assert [str(r) for r in first] == ["0 1 2 3 4 5 6 7 8 9 T E", "0 1 2 3 4 5 6 7 8 9 E T", "0 1 2 3 4 5 6 7 8 T 9 E"]
    with pytest.raises(StopIteration):
        next(rows)
    assert list(rs.search(begins=[0, 1], contains=[1, 0])) == [], "none passes"


def test_a_search_let_go_or_interrupted_ends(rsd):
    # Every row: minutes of rows to take, but each run ends at once.
    rows = rs.search(every_row=True)
    next(rows)
    del rows
    threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
    started = time.monotonic()
    taken = 0
    with pytest.raises(KeyboardInterrupt):
        for _ in rs.search(every_row=True):
            taken += 1
    assert taken < 479001600 and time.monotonic() - started < 60
    assert rs.search(all_interval=True, count=True) == 1008, "searches still run afterwards"


@pytest.mark.parametrize("filters, says", [
    ({"begins": [0, 0]}, "the first classes: pitch class 0 twice"),
    ({"trichords": "6-1"}, "trichords are of 3 classes, and 6-1 is not"),
    ({"trichords": ["3-1"] * 5}, ""),
    ({"no_intervals": 12}, ""),
    ({"intervals_at": {10: [1, 2]}}, ""),
    ({"combinatorial": "yes"}, 'combinatorial must be "semi" or "all"'),
    ({"combinatorial_with": "Q"}, "combinatorial_with takes the kinds P, I, R and RI"),
    ({"classes": "x"}, 'classes must be "t", "ti", "tri" or "trim"'),
    ({"invariant": "p"}, 'invariant must be "r" or "ri"'),
    ({"begins": "C H"}, '"H" is not a pitch class'),
    ({"threads": 0}, "threads must be 1 or more"),
])
def test_what_cannot_be_searched_is_a_value_error_saying_why(filters, says):
    with pytest.raises(ValueError) as raised:
        rs.search(**filters)
    assert says in str(raised.value)
