"""Rows through the module: the textbook rows of the C++ tests, the analysis
equal to rsd analyse --json, the matrix as rsd matrix prints it, and the
errors with the component's sentences."""

import json
import random
from concurrent.futures import ThreadPoolExecutor

import pytest

import rangeserialism as rs

OP33A = [10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4]
LYRIC_SUITE = [5, 4, 0, 9, 7, 2, 8, 1, 3, 6, 10, 11]
OP24 = [11, 10, 2, 3, 7, 6, 8, 4, 5, 0, 1, 9]
OP28 = [10, 9, 0, 11, 3, 4, 1, 2, 6, 5, 8, 7]
CHROMATIC = list(range(12))


@pytest.mark.parametrize(
    "row, all_interval, distinct, equal, combinatorial, semi, all_, trichord, tetrachord, hexachord",
    [
        (OP33A, False, 48, ["P0"], ["I5", "R0"], True, False, None, None, "6-5"),
        (LYRIC_SUITE, True, 24, ["P0", "R6"], ["P6", "I5", "R0", "RI11"], False, True, None, None, "6-32"),
        (OP24, False, 48, ["P0"], ["P2", "P6", "P10", "I1", "I5", "I9", "R0", "R4", "R8", "RI3", "RI7", "RI11"],
         False, True, "3-3", None, "6-20"),
        (OP28, False, 24, ["P0", "RI9"], ["I9", "R0"], True, False, None, "4-1", "6-5"),
        (CHROMATIC, False, 24, ["P0", "RI11"], ["P6", "I11", "R0", "RI5"], False, True, "3-1", "4-1", "6-1"),
    ],
    ids=["Schoenberg op. 33a", "Berg, Lyric Suite", "Webern op. 24", "Webern op. 28", "the chromatic scale"],
)
def test_textbook_rows_analyse_as_published(row, all_interval, distinct, equal, combinatorial, semi, all_, trichord,
                                            tetrachord, hexachord):
    a = rs.Row(row).analyse()
    assert a.all_interval == all_interval
    assert a.distinct_forms == distinct
    assert a.forms_equal_to_row == equal
    assert a.combinatorial_forms == combinatorial
    assert (a.semi_combinatorial, a.all_combinatorial) == (semi, all_)
    assert a.derived_from_trichords == (trichord is not None)
    assert a.derived_from_tetrachords == (tetrachord is not None)
    assert [len(a.trichords), len(a.tetrachords), len(a.hexachords)] == [4, 3, 2]
    if trichord:
        assert {t.forte_name for t in a.trichords} == {trichord}
    if tetrachord:
        assert {t.forte_name for t in a.tetrachords} == {tetrachord}
    assert [h.forte_name for h in a.hexachords] == [hexachord, hexachord]
    assert a.hexachords[1].classes == row[6:]


def test_textbook_facts_under_either_labelling():
    assert rs.Row(LYRIC_SUITE).analyse().intervals == [11, 8, 9, 10, 7, 6, 5, 2, 3, 4, 1]
    from_c = rs.Row(OP33A).analyse(labels="c")
    assert from_c.combinatorial_forms == ["I3", "R10"]
    assert from_c.forms_equal_to_row == ["P10"]
    assert rs.Row(OP33A).analyse().tetrachords[2].as_dict() == {
        "classes": [7, 8, 2, 4], "forte_name": "4-Z15", "prime_form": [0, 1, 4, 6]}


@pytest.mark.parametrize("text, expected", [
    ("0 11 7 8 3 1 2 10 6 5 4 9", [0, 11, 7, 8, 3, 1, 2, 10, 6, 5, 4, 9]),
    ("0,E,7,8,3,1,2,T,6,5,4,9", [0, 11, 7, 8, 3, 1, 2, 10, 6, 5, 4, 9]),
    ("Bb F C B A F# C# D# G Ab D E", OP33A),
    ("f e c a g d ab db eb gb bb b", LYRIC_SUITE),
])
def test_a_row_from_text_numbers_or_a_phrase(text, expected):
    row = rs.Row(text)
    assert row.classes == expected == list(row)
    assert rs.Row(expected) == row
    assert rs.Row([c + 60 for c in expected]) == row, "MIDI notes, taken mod 12"
    assert eval(repr(row), {"Row": rs.Row}) == row
    assert hash(rs.Row(expected)) == hash(row)
    assert (len(row), row[0], row[-1]) == (12, expected[0], expected[11])
    # A phrase's notes, its rests left out: pitch 61 sounds C4 (class 0).
    notes = [(60 + c + 1, 400, 90) for c in expected]
    notes.insert(5, (0, 200, 0))
    assert rs.Row(rs.Phrase(notes)) == row
    assert rs.Row(row.phrase()) == row


@pytest.mark.parametrize("given, says", [
    ("0 11 7 8 3 1 2 10 6 5 7 9", "pitch class 7 twice; 4 missing"),
    ("Bb F C B A F# C# D# G Ab D G", "pitch class G twice; E missing"),
    ("0 1 2 3 4 5 6 7 8 9 10", "11 pitch classes, not 12; 11 missing"),
    ("0 1 2 3 4 5 6 7 8 9 10 12", '"12" is not a pitch class'),
    ("C C# D D# E F F# G G# A A# H", '"H" is not a pitch class'),
    ([0, 1, 2], "3 pitch classes, not 12"),
    ([0] * 12, "pitch class 0 12 times"),
])
def test_what_is_no_row_is_a_value_error_saying_why(given, says):
    with pytest.raises(ValueError) as raised:
        rs.Row(given)
    assert str(raised.value).startswith(says)


def test_forms_by_label_under_either_labelling():
    row = rs.Row(OP33A)
    forms = row.forms()
    assert list(forms) == [f"{k}{n}" for k in ("P", "I", "R", "RI") for n in range(12)]
    assert all(row.form(label) == form for label, form in forms.items())
    assert row.form("P10", labels="c") == row
    assert row.form("i3", labels="c") == row.form("I5") == rs.Row([3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9])
    assert row.form("RE") == rs.Row(list(reversed(row.form("PE").classes)))
    assert rs.Row(CHROMATIC).form("M5P0").classes == [0, 5, 10, 3, 8, 1, 6, 11, 4, 9, 2, 7]
    for bad in ["", "P", "P12", "Q3", "M6P1", "P-1"]:
        with pytest.raises(ValueError, match="A form is P, I, R or RI"):
            row.form(bad)
    with pytest.raises(ValueError, match='labels must be "given"'):
        row.forms(labels="C major")


def test_the_matrix_is_rsd_matrix(rsd):
    row = rs.Row(OP33A)
    for labels in ("given", "c"):
        printed = rsd("matrix", str(row), "--numbers", "--labels", labels).stdout.decode().splitlines()
        cells = [line.split()[1:13] for line in printed[1:13]]
        assert [[{"T": 10, "E": 11}.get(c) or int(c) for c in line] for line in cells] == row.matrix()
        html = row.matrix_html(labels=labels, numbers=True)
        for label in printed[0].split() + printed[-1].split() + [line.split()[0] for line in printed[1:13]]:
            assert f">{label}</th>" in html
    assert row._repr_html_() == row.matrix_html()
    assert ">A#</td>" in row._repr_html_() and ">Bb</td>" in row.matrix_html(flats=True)


def _rsd_analysis(rsd, row, labels, flats):
    args = ["analyse", " ".join(map(str, row)), "--json", "--labels", labels] + (["--flats"] if flats else [])
    return json.loads(rsd(*args).stdout)


def test_analyse_equals_rsd_analyse_json_on_a_thousand_seeded_rows(rsd):
    draw = random.Random(34)
    cases = []
    for _ in range(1000):
        row = list(range(12))
        draw.shuffle(row)
        cases.append((row, draw.choice(["given", "c"]), draw.random() < 0.5))
    with ThreadPoolExecutor(max_workers=8) as pool:
        printed = list(pool.map(lambda c: _rsd_analysis(rsd, *c), cases))
    for (row, labels, flats), expected in zip(cases, printed):
        assert rs.Row(row).analyse(labels=labels, flats=flats).as_dict() == expected, (row, labels, flats)
