"""A row found in a score through the module: find() equal to rsd find --json
on a score the test makes (two voices with an elision, chords and a statement
across them, and a part with a multiplied form), given as a Score and as its
MusicXML file, under each labelling, the multiplied forms and every stream;
and the errors, each with rsd's sentence."""

import dataclasses
import json
from fractions import Fraction

import pytest

import rangeserialism as rs

ROW = "Bb F C B A F# C# D# G Ab D E"  # not on C, so that labels="c" names its forms otherwise


def piece():
    """Part 1, voice 1: P0 in quarters, then P6 elided with it on their E (a
    note shared); voice 2: I0 as four three-note chords, each in no order;
    then R0 from bar 7, its notes in turn in voice 1 and voice 2. Part 2:
    M5P0 in quarters."""
    row = rs.Row(ROW)
    p6, i0, r0, m5 = (row.form(f).classes for f in ("P6", "I0", "R0", "M5P0"))
    q = Fraction(1, 4)

    def notes(classes, octave, start, step=q, size=1):
        return [rs.Event(onset=start + i * step, duration=step if size > 1 else q,
                         notes=[rs.Note(key=12 * octave + c) for c in sorted(classes[size * i:size * i + size])])
                for i in range(len(classes) // size)]

    upper = notes(row.classes + p6[1:], 6, 0) + notes(r0[0::2], 6, 24 * q, 2 * q)
    lower = notes(i0, 4, 0, 2 * q, 3) + notes(r0[1::2], 5, 25 * q, 2 * q)
    return rs.Score(parts=[rs.Part(voices=[rs.Voice(upper), rs.Voice(lower)]),
                           rs.Part(name="Two", channel=1, voices=[rs.Voice(notes(m5, 5, 0))])],
                    end=36 * q)


def test_find_gives_what_rsd_find_json_gives(work, rsd):
    score = piece()
    rs.write_score(score, "piece.musicxml")
    for options, flags in [({}, []),
                           ({"labels": "c", "multiplied": True}, ["--labels", "c", "--multiplied"]),
                           ({"across": "voices"}, ["--across", "voices"]),
                           ({"across": "parts", "multiplied": True}, ["--across", "parts", "--multiplied"])]:
        expected = json.loads(rsd("find", ROW, "piece.musicxml", "--json", *flags).stdout)["statements"]
        for given in ("piece.musicxml", score):
            found = rs.find(rs.Row(ROW), given, **options)
            assert all(isinstance(s, rs.Statement) for s in found)
            assert [dataclasses.asdict(s) for s in found] == expected, (options, type(given).__name__)
    # The score as the test meant it, not only as rsd read it back.
    found = rs.find(ROW, score)
    p0, i0, p6 = found
    assert (p0.forms, p0.voice, p6.forms, p6.elided_with, p6.shared_notes) == (["P0"], 1, ["P6"], 0, 1)
    assert rs.find(ROW, score, labels="c")[0].forms == ["P10"]
    assert [(s.forms, s.scope, s.part, s.voice) for s in rs.find(ROW, score, multiplied=True, across="voices")
            if s.forms in (["R0"], ["M5P0"])] == [(["M5P0"], "voice", 2, 1), (["R0"], "voices", 1, None)]
    assert (i0.voice, i0.first, i0.last) == (2, rs.Place(1, "1"), rs.Place(2, "3"))
    assert [n.order for n in i0.notes[:3]] == sorted([1, 2, 3], key=lambda k: rs.Row(ROW).form("I0")[k - 1])
    assert rs.find([10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4], score) == rs.find(rs.Row(ROW).phrase(), score) == found


def test_what_find_cannot_take_is_refused_saying_why(work, rsd):
    rs.write_score(piece(), "piece.musicxml")
    for row in ("0 1 1 3 4 5 6 7 8 9 T E", "0 1 2"):
        said = rsd("find", row, "piece.musicxml", check=False).stderr.decode().strip()
        with pytest.raises(ValueError) as raised:
            rs.find(row, "piece.musicxml")
        assert said == f"rsd find: {raised.value}"
    with pytest.raises(ValueError, match="labels must be"):
        rs.find(ROW, "piece.musicxml", labels="C")
    for across in ("none", "voice", 1):
        with pytest.raises(ValueError, match="across must be None"):
            rs.find(ROW, "piece.musicxml", across=across)
    with pytest.raises(OSError, match="No such file or directory"):
        rs.find(ROW, "missing.musicxml")
    with open("garbage.musicxml", "w") as f:
        f.write("<score-partwise><part")
    with pytest.raises(rs.FileFormatError, match="garbage.musicxml"):
        rs.find(ROW, "garbage.musicxml")
    with pytest.raises(ValueError, match="overlaps"):
        score = piece()
        score.parts[0].voices[0].events[1].onset = Fraction(1, 8)
        rs.find(ROW, score)
