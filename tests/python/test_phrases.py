"""Phrases through the module: round trips through every format, the same
bytes as rsd writes, the component's operations as rsd transform applies
them, pictures, and the errors with the component's sentences."""

import os
import warnings
import xml.etree.ElementTree as ElementTree

import pytest

import rangeserialism as rs


def read(path):
    with open(path, "rb") as f:
        return f.read()


# Each format a phrase goes to, as rsd writes it and as the module reads it back.
FORMATS = [
    ("a dump", "tnd", ["transform", "{in}", "-o", "{out}"]),
    ("a Standard MIDI File", "mid", ["transform", "{in}", "-o", "{out}"]),
    ("MusicXML", "musicxml", ["export", "{in}", "-o", "{out}", "--title", "row"]),
    ("LilyPond", "ly", ["export", "{in}", "-o", "{out}", "--title", "row"]),
]


@pytest.mark.parametrize("name, extension, command", FORMATS, ids=[f[0] for f in FORMATS])
def test_every_format_round_trips_and_holds_what_rsd_writes(rsd, work, name, extension, command):
    row = rs.Row("Bb F C B A F# C# D# G Ab D E").phrase(duration=300, velocity=90)
    row.velocities = [40 + 7 * i for i in range(12)]
    row.save("row.tnd")
    out = f"row.{extension}"
    if extension in ("tnd", "mid"):
        row.save(out)
    else:
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # nothing moved on this grid: no warning
            row.export(out, title="row")
    rsd(*[a.format(**{"in": "row.tnd", "out": "rsd." + extension}) for a in command])
    assert read(out) == read("rsd." + extension), name

    if extension == "ly":
        assert row.lilypond(title="row").encode() == read(out)
        return
    if extension == "musicxml":
        # A score marks velocities as dynamics, so those come back in bands.
        assert row.musicxml(title="row").encode() == read(out)
        for back in rs.Phrase.from_score(rs.read_score(out)), rs.Phrase.load(out):
            assert list(zip(back.pitches, back.durations)) == list(zip(row.pitches, row.durations))
    else:
        assert rs.Phrase.load(out).notes == row.notes, name


def test_a_midi_file_keeps_what_it_said_when_saved_again(work, rsd):
    rs.Row("0 11 7 8 3 1 2 T 6 5 4 9").phrase().save("in.mid", time_signature="3/4", bpm=90)
    rs.Phrase.load("in.mid").save("again.mid")
    rsd("transform", "in.mid", "-o", "rsd.mid")
    assert read("again.mid") == read("rsd.mid")


# The component's operations, each as rsd transform applies it, on a phrase
# whose values stay in range (rsd holds them there, saying so).
OPERATIONS = [
    ("reverse", lambda p: p.reverse(), ["--reverse"]),
    ("reverse the pitches", lambda p: p.reverse(durations=False, velocities=False), ["--reverse-pitches"]),
    ("rotate left", lambda p: p.rotate_left(5), ["--rotate-left", "5"]),
    ("rotate right", lambda p: p.rotate_right(60), ["--rotate-right", "60"]),
    ("invert", lambda p: p.invert(30, 100), ["--invert", "30", "100"]),
    ("transpose", lambda p: p.transpose(-7), ["--transpose", "-7"]),
    ("tempo", lambda p: p.scale_tempo(125), ["--tempo", "125"]),
    ("shuffle", lambda p: p.shuffle(0.8, seed=5), ["--seed", "5", "--shuffle", "0.8"]),
    ("shuffle apart", lambda p: p.shuffle(1.0, independent=True, seed=6), ["--seed", "6", "--shuffle-apart", "1"]),
    ("vary pitches", lambda p: p.vary_pitches(3, 2, 0.5, seed=7), ["--seed", "7", "--vary-pitches", "3", "2", "0.5"]),
    ("vary durations", lambda p: p.vary_durations(50, 40, 1.0, seed=8),
     ["--seed", "8", "--vary-durations", "50", "40", "1"]),
    ("vary velocities", lambda p: p.vary_velocities(2, 2, 0.9, seed=9),
     ["--seed", "9", "--vary-velocities", "2", "2", "0.9"]),
    ("random pitches", lambda p: p.random_pitches(40, 90, seed=10), ["--seed", "10", "--random-pitches", "40", "90"]),
    ("random durations", lambda p: p.random_durations(150, 300, 50, seed=11),
     ["--seed", "11", "--random-durations", "150", "300", "50"]),
    ("random velocities", lambda p: p.random_velocities(20, 110, seed=12),
     ["--seed", "12", "--random-velocities", "20", "110"]),
    ("two in a row, one seed", lambda p: (p.shuffle(seed=13), p.vary_pitches(1, 1, 1.0)),
     ["--seed", "13", "--shuffle", "1", "--vary-pitches", "1", "1", "1"]),
]


@pytest.mark.parametrize("name, operate, options", OPERATIONS, ids=[o[0] for o in OPERATIONS])
def test_each_operation_is_what_rsd_transform_makes(rsd, work, demo, name, operate, options):
    phrase = rs.Phrase.load(demo)
    operate(phrase)
    rsd("transform", demo, "-o", "rsd.tnd", *options)
    assert phrase.notes == rs.Phrase.load("rsd.tnd").notes, name


def test_a_seed_holds_across_phrases_made_after_it():
    # Every new component would seed the random source from the clock.
    def shuffled():
        p = rs.Phrase(pitches=list(range(40, 90)))
        p.shuffle()
        return p.pitches

    rs.seed(2 ** 64 - 1)
    first = shuffled()
    rs.seed(2 ** 64 - 1)
    rs.Phrase(), rs.Row(list(range(12))).phrase()
    assert shuffled() == first
    for bad in (-1, 2 ** 64, 1.5, "7"):
        with pytest.raises(ValueError, match="seed must be a whole number"):
            rs.seed(bad)


def test_the_phrase_as_its_arrays():
    p = rs.Phrase(pitches=[61, 0, 65])
    assert p.notes == [(61, 400, 100), (0, 400, 100), (65, 400, 100)] == list(p)
    assert (len(p), p[1], p[-1]) == (3, (0, 400, 100), (65, 400, 100))
    p.durations = [100, 200, 300]
    p.notes = [(70, 5, 1)]
    assert (p.notes, len(rs.Phrase())) == ([(70, 5, 1)], 2)
    p.channel, p.program = 20, -3
    assert (p.channel, p.program) == (15, 0), "held to the MIDI ranges, as the component holds them"
    q = p.copy()
    q.transpose(2)
    assert (p.pitches, q.pitches, q.channel) == ([70], [72], 15)
    with pytest.raises(ValueError, match="The phrase has 1 notes, not 2"):
        p.velocities = [1, 2]
    with pytest.raises(ValueError, match="at least one note"):
        p.notes = []
    with pytest.raises(IndexError):
        p[1]
    with pytest.raises(ZeroDivisionError):
        p.scale_tempo(0)


def test_file_errors_are_oserrors_with_the_components_sentence(work, rsd):
    with open("broken.mid", "wb") as f:
        f.write(b"MThd\x00\x00\x00\x06\x00\x00")
    cases = [
        ("no such file", "missing.tnd", OSError),
        ("a file that is no MIDI file", "broken.mid", rs.FileFormatError),
    ]
    for name, path, kind in cases:
        said = rsd("show", path, check=False).stderr.decode().strip().removeprefix("rsd show: ")
        with pytest.raises(kind) as raised:
            rs.Phrase.load(path)
        assert str(raised.value) == said, name
    assert issubclass(rs.FileFormatError, OSError) and issubclass(rs.FileFormatError, ValueError)
    with pytest.raises(OSError, match="No such file or directory"):
        rs.Phrase().save("no/such/folder/x.tnd")
    with pytest.raises(ValueError, match=r"must be a \.tnd, \.mid, \.midi, \.musicxml, \.xml or \.mxl file"):
        rs.Phrase.load("row.wav")
    with pytest.raises(ValueError, match="format must be tnd or mid"):
        rs.Phrase().save("x", format="wav")
    with pytest.raises(TypeError):
        rs.Phrase.load(7)


def test_a_file_name_is_the_systems_bytes(work):
    name = os.fsdecode(b"bad\xff\x1b[2J.tnd")  # what os.listdir gives for it
    rs.Phrase(pitches=[61, 62]).save(name)
    assert os.listdir(b".") == [b"bad\xff\x1b[2J.tnd"]
    assert rs.Phrase.load(b"bad\xff\x1b[2J.tnd").pitches == rs.Phrase.load(name).pitches == [61, 62]
    with pytest.raises(OSError) as raised:
        rs.Phrase.load(os.fsdecode(b"no\xff\x1b[2J.tnd"))
    assert "'no'$'\\377\\033''[2J.tnd'" in str(raised.value), "quoted, as ls quotes it"


def test_an_import_says_what_it_left_out(work):
    # Two notes struck together: the lower is left out, and said.
    phrase = rs.Phrase([(61, 100, 80), (0, 0, 0)])
    phrase.save("one.mid")
    chord = bytearray(read("one.mid"))
    track = chord.index(b"MTrk")
    at = chord.index(bytes([0x90, 60, 80]), track)
    chord[at:at] = bytes([0x90, 55, 80, 0])
    chord[track + 4:track + 8] = (int.from_bytes(chord[track + 4:track + 8], "big") + 4).to_bytes(4, "big")
    with open("chord.mid", "wb") as f:
        f.write(chord)
    for chord, kept in (("highest", 61), ("lowest", 56)):
        with pytest.warns(UserWarning, match="chord.mid: left out 1 chord note"):
            assert rs.Phrase.load("chord.mid", chord=chord).pitches[0] == kept


def test_the_rendering_is_rsds(rsd, work, demo):
    phrase = rs.Phrase.load(demo)
    phrase.pitches = [0 if i % 7 == 3 else p for i, p in enumerate(phrase.pitches)]  # rests stay silent
    phrase.save("rests.tnd")
    wav = phrase.render(transpose=-5, tempo=180, repeats=1)
    assert wav[:4] == b"RIFF" and wav[8:12] == b"WAVE"
    rsd("render", "rests.tnd", "-o", "rsd.wav", "--transpose", "-5", "--tempo", "180", "--repeat", "1")
    assert wav == read("rsd.wav")
    phrase.render("module.wav", transpose=-5, tempo=180, repeats=1)
    assert read("module.wav") == wav
    with pytest.raises(OSError, match="No soundfont at"):
        phrase.render("x.wav", soundfont="none.sf2")
    with pytest.raises(ValueError, match="must be a .wav file"):
        phrase.render("x.mid")
    assert not os.path.exists("x.wav")


def test_ctrl_c_stops_a_rendering_and_leaves_the_file_as_it_was(work):
    import signal
    import threading
    half_an_hour = rs.Phrase(pitches=[40 + i % 40 for i in range(1800)], durations=[1000] * 1800)
    for render, target in [(lambda: half_an_hour.render("long.wav"), "a file"),
                           (lambda: half_an_hour.score(bpm=60).render("long.wav"), "a score's")]:
        with open("long.wav", "wb") as f:
            f.write(b"as it was")
        threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        with pytest.raises(KeyboardInterrupt):
            render()
        assert read("long.wav") == b"as it was", target


def test_messages_are_what_its_playback_sends():
    phrase = rs.Phrase([(61, 100, 80), (0, 50, 0), (65, 200, 90)])
    assert phrase.messages(tempo=200) == [
        (0.0, b"\x90\x3c\x50"), (0.05, b"\x80\x3c\x7f"), (0.05, b"\x90\xff\x00"),
        (0.075, b"\x80\xff\x7e"), (0.075, b"\x90\x40\x5a"), (0.175, b"\x80\x40\x7f")]
    # Moved, the notes are held to the MIDI range and the rest stays one.
    assert [m for _, m in phrase.messages(transpose=70)] == [
        b"\x90\x7e\x50", b"\x80\x7e\x7f", b"\x90\xff\x00", b"\x80\xff\x7e", b"\x90\x7e\x5a", b"\x80\x7e\x7f"]


def test_the_piano_roll_is_rsds_and_the_score_lilyponds(rsd, work, demo):
    phrase = rs.Phrase.load(demo)
    rsd("show", demo, "--picture", "rsd.svg")
    assert phrase.piano_roll(title="demo.tnd").encode() == read("rsd.svg")
    phrase.name = "x<&>\x1b"
    title = ElementTree.fromstring(phrase._repr_svg_()).find("{http://www.w3.org/2000/svg}title").text
    assert title == "'x<&>'$'\\033': 51 notes, 20.4 s", "its name, quoted where it does not print"
    try:
        score = phrase.score_svg(title="Demo")
    except RuntimeError as e:
        assert "needs lilypond" in str(e)
        pytest.skip("lilypond is not installed (Debian's lilypond)")
    assert ElementTree.fromstring(score).tag == "{http://www.w3.org/2000/svg}svg"


def test_score_svg_keeps_rsds_bounds_and_ctrl_c_ends_lilypond(work, demo, monkeypatch):
    import signal
    import threading
    with pytest.raises(ValueError, match="The score has 1250 bars, and score_svg engraves 1000 at most"):
        rs.Phrase(pitches=[61] * 20000, durations=[100] * 20000).score_svg()
    phrase = rs.Phrase.load(demo)
    try:
        phrase.score_svg()
    except RuntimeError as e:
        assert "needs lilypond" in str(e)
        pytest.skip("lilypond is not installed (Debian's lilypond)")
    os.mkdir("tmp")
    monkeypatch.setenv("TMPDIR", os.path.abspath("tmp"))  # where its folder goes
    threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
    with pytest.raises(KeyboardInterrupt):
        phrase.score_svg()
    assert os.listdir("tmp") == [], "its folder gone with it"
