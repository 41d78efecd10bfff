"""Scores through the module: every format that holds one read as plain
Python values in exact time, a phrase written as a score, a voice of one
taken in as a phrase, and the errors."""

import dataclasses
import warnings
import zipfile
from fractions import Fraction

import pytest

import rangeserialism as rs

CONTAINER = """<?xml version="1.0" encoding="UTF-8"?>
<container><rootfiles><rootfile full-path="row.musicxml"/></rootfiles></container>"""


def row_phrase():
    return rs.Row("0 11 7 8 3 1 2 T 6 5 4 9").phrase(duration=250, velocity=90)


def test_every_format_that_holds_a_score_reads_as_plain_values(work):
    phrase = row_phrase()
    phrase.export("row.musicxml", title="Row")
    phrase.save("row.mid")
    with zipfile.ZipFile("row.mxl", "w") as archive:
        archive.writestr("META-INF/container.xml", CONTAINER)
        archive.write("row.musicxml")
    for path in ("row.musicxml", "row.mxl", "row.mid"):
        score = rs.read_score(path)
        assert isinstance(score, rs.Score) and dataclasses.is_dataclass(score), path
        (part,) = score.parts
        events = part.voices[0].events
        assert [e.notes[0].key for e in events if e.notes] == [p - 1 for p in phrase.pitches], path
        assert [e.onset for e in events][:3] == [Fraction(0), Fraction(1, 8), Fraction(1, 4)], "exact time"
        assert score.tempi == [rs.Tempo(Fraction(0), 120.0)] and score.meters[0] == rs.Meter(Fraction(0), 4, 4)
        assert rs.Phrase.from_score(score).pitches[:12] == phrase.pitches, path
    assert rs.read_score("row.musicxml").title == "Row"


def test_a_phrase_as_a_score_and_back():
    phrase = row_phrase()
    score = phrase.score(bpm=60, time_signature="3/4")
    assert score.meters == [rs.Meter(Fraction(0), 3, 4)] and score.tempi[0].quarters_per_minute == 60
    events = score.parts[0].voices[0].events
    assert [e.duration for e in events] == [Fraction(1, 16)] * 12, "250 ms at 60 a minute"
    assert [n.velocity for e in events for n in e.notes] == [90] * 12
    assert rs.Phrase.from_score(score).notes[:12] == phrase.notes
    # Plain values: a score made by hand, or changed, reads the same way.
    score.tempi[0].quarters_per_minute = 120
    assert rs.Phrase.from_score(score).durations[:12] == [125] * 12
    made = rs.Score(parts=[rs.Part(voices=[rs.Voice([rs.Event(onset=0, duration=Fraction(1, 4),
                                                                notes=[rs.Note(key=67, velocity=50)])])])],
                    end=Fraction(1, 4))
    assert rs.Phrase.from_score(made).notes == [(68, 500, 50)]


def test_what_is_no_score_is_refused_saying_why(work):
    with open("garbage.musicxml", "w") as f:
        f.write("<score-partwise><part")
    with pytest.raises(rs.FileFormatError, match="garbage.musicxml"):
        rs.read_score("garbage.musicxml")
    with pytest.raises(OSError, match="No such file or directory"):
        rs.read_score("missing.mid")
    with pytest.raises(ValueError, match=r"must be a \.mid, \.midi, \.musicxml"):
        rs.read_score("row.tnd")
    overlapping = rs.Score(parts=[rs.Part(voices=[rs.Voice([rs.Event(onset=0, duration=Fraction(1, 2)),
                                                            rs.Event(onset=Fraction(1, 4))])])], end=1)
    with pytest.raises(ValueError, match="overlaps"):
        rs.Phrase.from_score(overlapping)
    with pytest.raises(ValueError):
        rs.Phrase.from_score(row_phrase().score(), part=1)
    with pytest.raises(ValueError, match="at most 64 bits"):
        rs.Phrase.from_score(dataclasses.replace(row_phrase().score(), end=Fraction(2**64)))


def test_a_score_written_reads_back_the_same(work):
    row_phrase().export("row.musicxml", title="Row")
    score = rs.read_score("row.musicxml")
    for extension in ("musicxml", "mid"):
        rs.write_score(score, f"again.{extension}")
        again = rs.read_score(f"again.{extension}")
        assert rs.Phrase.from_score(again).notes == rs.Phrase.from_score(score).notes, extension
    assert rs.read_score("again.musicxml") == score, "every value, in exact time"
    rs.write_score(score, "row.ly", spelling="flats")
    with open("row.ly", "rb") as f:
        assert f.read() == rs.write_score(score, format="ly", spelling="flats")
    with pytest.raises(ValueError, match="format must be"):
        rs.write_score(score)
    with pytest.raises(ValueError, match="overlaps"):
        rs.write_score(rs.Score(parts=[rs.Part(voices=[rs.Voice([
            rs.Event(onset=0, duration=Fraction(1, 2)), rs.Event(onset=Fraction(1, 4))])])], end=1), "x.mid")


def test_a_voice_of_a_score_loads_as_rsd_reads_it(work, rsd):
    # Two parts, the second of two voices: a file of each format that holds a score.
    two = rs.Row("0 11 7 8 3 1 2 T 6 5 4 9").phrase(duration=250, velocity=90).score()
    second = rs.Row("5 4 9 0 11 7 8 3 1 2 T 6").phrase(duration=500, velocity=60, octave=3).score()
    lower = rs.Voice([rs.Event(onset=Fraction(i, 2), duration=Fraction(1, 2), notes=[rs.Note(key=36 + i)])
                      for i in range(3)])
    part = dataclasses.replace(second.parts[0], name="Low", channel=1, voices=second.parts[0].voices + [lower])
    score = dataclasses.replace(two, parts=two.parts + [part], end=max(two.end, second.end))
    rs.write_score(score, "two.musicxml")
    rs.write_score(score, "two.mid")
    cases = [("two.musicxml", {}, []), ("two.musicxml", {"part": 2}, ["--part", "2"]),
             ("two.musicxml", {"part": 2, "voice": 2}, ["--part", "2", "--voice", "2"]),
             ("two.mid", {"part": 2}, ["--part", "2"])]
    for path, chosen, options in cases:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            phrase = rs.Phrase.load(path, **chosen)
        done = rsd("transform", path, *options, "-o", "rsd.tnd")
        assert phrase.notes == rs.Phrase.load("rsd.tnd").notes, (path, chosen)
        # What was left out is said, in rsd's words.
        left = done.stderr.decode().strip().split(": ", 2)[-1]
        assert [str(w.message).split(": ", 1)[1] for w in said] == ([left] if left else []), (path, chosen)
    assert rs.Phrase.load("two.musicxml", part=2, voice=2).pitches[:3] == [37, 38, 39]

    # Choices that cannot be made, refused in rsd's words.
    refused = [("two.musicxml", {"part": 3}, rs.FileFormatError, "part 3"),
               ("two.musicxml", {"voice": 3}, rs.FileFormatError, "voice 3"),
               ("two.musicxml", {"track": 1}, ValueError, "track and channel choose the notes of a MIDI file"),
               ("two.mid", {"part": 1, "channel": 1}, ValueError, "give one or the other"),
               ("two.musicxml", {"part": 0}, ValueError, "part must be from 1"),
               ("rsd.tnd", {"voice": 1}, ValueError, "part and voice choose from a score; a .* holds one phrase")]
    for path, chosen, kind, sentence in refused:
        with pytest.raises(kind, match=sentence):
            rs.Phrase.load(path, **chosen)


def two_parts():
    """A score of two parts on channels 1 and 2, the second with a chord."""
    upper = rs.Voice([rs.Event(onset=Fraction(i, 8), duration=Fraction(1, 8), notes=[rs.Note(key=60 + i, velocity=90)])
                      for i in range(12)])
    lower = rs.Voice([rs.Event(onset=Fraction(i, 2), duration=Fraction(1, 2),
                               notes=[rs.Note(key=40 + i, velocity=70), rs.Note(key=47 + i, velocity=70)])
                      for i in range(3)])
    return rs.Score(title="Two", tempi=[rs.Tempo(Fraction(0), 120.0)], meters=[rs.Meter(Fraction(0), 4, 4)],
                    parts=[rs.Part(name="High", program=0, channel=0, voices=[upper]),
                           rs.Part(name="Low", program=32, channel=1, voices=[lower])],
                    end=Fraction(3, 2))


def test_a_score_sounds_every_part_together_as_rsd_renders_it(rsd, work):
    score = two_parts()
    rs.write_score(score, "two.musicxml")
    played = rs.read_score("two.musicxml")
    wav = played.render(transpose=3, tempo=150, repeats=1)
    rsd("render", "two.musicxml", "-o", "rsd.wav", "--transpose", "3", "--tempo", "150", "--repeat", "1")
    with open("rsd.wav", "rb") as f:
        assert wav == f.read(), "the same lines, the same synthesizer"
    played.render("module.wav", transpose=3, tempo=150, repeats=1)
    with open("module.wav", "rb") as f:
        assert f.read() == wav

    sent = score.messages()
    assert [m for _, m in sent[:2]] == [b"\xc0\x00", b"\xc1\x20"], "each part's program on its channel, first"
    assert {m for t, m in sent if t == 0 and m[0] == 0x91} == {bytes([0x91, 40, 70]), bytes([0x91, 47, 70])}, \
        "a chord's notes together, on the part's channel"
    with pytest.raises(ValueError, match="overlaps"):
        rs.Score(parts=[rs.Part(voices=[rs.Voice([rs.Event(onset=0, duration=Fraction(1, 2)),
                                                  rs.Event(onset=Fraction(1, 4))])])], end=1).messages()
    with pytest.raises(ValueError, match="tempo must be from 1"):
        score.render(tempo=0)


def sounding(messages):
    """The (channel, key) of each note left on."""
    on = set()
    for _, _, data in messages:
        kind, channel = data[0] & 0xF0, data[0] & 0x0F
        if kind == 0x90 and data[2] > 0:
            on.add((channel, data[1]))
        elif kind in (0x80, 0x90):
            on.discard((channel, data[1]))
    return on


def test_a_score_plays_on_an_output_and_ctrl_c_leaves_nothing_sounding():
    import os
    import signal
    import threading
    score = two_parts()
    with rs.RecordingOutputs(2) as outputs:
        played = score.play(1)
        assert not played.playing and played.problem == ""
        # Each message at its moment on the schedule; the lines' messages due
        # at one moment may come in either order, as their ticks come.
        sent, scheduled = outputs.messages(1), score.messages()
        assert [data for _, _, data in sent[:2]] == [data for _, data in scheduled[:2]], "the programs first"
        first = sent[2][1]
        assert sorted((round((stamp - first) * 1000), data) for _, stamp, data in sent[2:]) == \
            sorted((round(due * 1000), data) for due, data in scheduled[2:])

        long = dataclasses.replace(score, tempi=[rs.Tempo(Fraction(0), 10.0)])  # 18 s
        threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        with pytest.raises(KeyboardInterrupt):
            long.play(0)
        assert sounding(outputs.messages(0)) == set() and outputs.open_ports(0) == 0
        going = long.play(0, block=False)
        assert going.playing and going.line in (None, 0, 1, 2)
        going.stop()
        assert not going.playing and outputs.open_ports(0) == 0
        assert sounding(outputs.messages(0)) == set()
        with pytest.raises(TypeError, match="A Score is needed"):
            rs.Score.play(7)
