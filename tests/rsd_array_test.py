#!/usr/bin/python3
"""rsd array as a composer and a theory class use it, on Schoenberg's op. 33a
row: the combinatorial pair P0 / I5 completes an aggregate at every
hexachord boundary, in any one rhythm, and a pair that is not combinatorial
at none; the array written as MusicXML (read back by MuseScore 3, where
rsd find finds each voice's forms where the rhythm puts them), as a piano
score, as LilyPond (engraved without a word), as a MIDI file (read by
python3-mido, note by note) and as a phrase
of one voice; the rotational arrays of its hexachords, cell by cell as
worked out by hand.

Skipped (exit 77) where mscore3 or lilypond is not installed.
Usage: rsd_array_test.py PATH/TO/rsd
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

import mido

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from checks import case, expect, finish, run, work_folder  # noqa: E402

RSD = os.path.abspath(sys.argv[1])
MSCORE = shutil.which("mscore3")
LILYPOND = shutil.which("lilypond")
for program, package in ((MSCORE, "musescore3"), (LILYPOND, "lilypond")):
    if program is None:
        print(f"SKIPPED: {package} is not installed (scripts/install-deps test installs it)")
        sys.exit(77)

WORK = work_folder("rsd-array-")
ROW = "Bb F C B A F# C# D# G Ab D E"
FORMS = {"P0": [10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4], "I5": [3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9],
         "R0": [4, 2, 8, 7, 3, 1, 6, 9, 11, 0, 5, 10], "RI5": [9, 11, 5, 6, 10, 0, 7, 4, 2, 1, 8, 3]}


def rsd(*args):
    return run(RSD, *args, cwd=WORK, text=True)


def array_json(*args):
    return json.loads(rsd("array", ROW, *args, "--json").stdout)


def boundaries(sixteenths, hexachords):
    """Where each hexachord ends, in whole notes, for a voice stepping
    through these values."""
    ends, t = [], Fraction(0)
    for i in range(6 * hexachords):
        t += Fraction(sixteenths[i % len(sixteenths)], 16)
        if i % 6 == 5:
            ends.append(t)
    return ends


@case
def a_combinatorial_pair_completes_an_aggregate_at_every_hexachord_boundary():
    for durations in ("2", "3 1 2", "1 2 3 4 5 6 7 8 9 10 11 12"):
        values = [int(d) for d in durations.split()]
        got = array_json("P0 R0 ; I5 RI5", "--durations", durations)
        ends = boundaries(values, 4)
        expect([Fraction(a["until_whole_notes"]) for a in got["aggregates"]], ends, f"until, in {durations}")
        expect([Fraction(a["from_whole_notes"]) for a in got["aggregates"]], [Fraction(0)] + ends[:-1],
               f"from, in {durations}")
        expect({tuple(a["voices"]) for a in got["aggregates"]}, {(1, 2)}, "both voices in each")


@case
def a_pair_that_is_not_combinatorial_completes_none_there():
    # Where the forms' hexachords meet (a form's end completes its own row).
    for forms in ("P0 ; P1", "P0 R0 ; P1 R1", "P0 R0 ; I0 RI0"):
        got = array_json(forms, "--durations", "3 1 2")
        middles = set(boundaries([3, 1, 2], 4 if "R" in forms else 2)[0::2])
        expect([a["until_whole_notes"] for a in got["aggregates"] if Fraction(a["until_whole_notes"]) in middles],
               [], forms + ": aggregates ending between a form's hexachords")
    got = array_json("P0 R0 ; I5 RI5", "--durations", "3 1 2")
    expect([Fraction(a["until_whole_notes"]) for a in got["aggregates"]][0::2], boundaries([3, 1, 2], 4)[0::2],
           "the combinatorial pair there")


def musescore(path):
    out = path + ".back.musicxml"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([MSCORE, "-o", out, path], check=True, capture_output=True, timeout=300, env=env, cwd=WORK)
    return out


def found(path, *args):
    statements = json.loads(rsd("find", ROW, path, "--json", *args).stdout)["statements"]
    return [("=".join(s["forms"]), s["part"], s["voice"], s["first"]["bar"], s["first"]["beat"]) for s in statements]


@case
def the_array_written_is_read_back_voice_by_voice():
    rsd("array", ROW, "P0 R0 ; I5 RI5", "--durations", "3 1 2 2", "-o", "array.musicxml")
    rsd("array", ROW, "P0 R0 ; I5 RI5", "--durations", "3 1 2 2", "--piano", "-o", "piano.musicxml")
    # A form in "3 1 2 2" lasts three times 8 sixteenths: R0 from bar 2
    # beat 3 in 4/4.
    parts = [("P0", 1, 1, 1, "1"), ("I5", 2, 1, 1, "1"), ("R0", 1, 1, 2, "3"), ("RI5", 2, 1, 2, "3")]
    piano = [("P0", 1, 1, 1, "1"), ("I5", 1, 2, 1, "1"), ("R0", 1, 1, 2, "3"), ("RI5", 1, 2, 2, "3")]
    for name, expected in (("array.musicxml", parts), ("piano.musicxml", piano)):
        path = os.path.join(WORK, name)
        expect(found(path), expected, name)
        expect(found(musescore(path)), expected, name + " as MuseScore reads it")
    staves = {int(s.text) for s in ET.parse(os.path.join(WORK, "piano.musicxml")).iter("staves")}
    expect(staves, {2}, "a piano score's staves")
    rsd("array", ROW, "P0 R0 ; I5 RI5 ; RI5 I5", "--durations", "3 1 2 2", "--piano", "-o", "piano.ly")
    engraved = run(LILYPOND, "-s", "piano.ly", cwd=WORK, timeout=240, text=True)
    expect((engraved.stderr, os.path.exists(os.path.join(WORK, "piano.pdf"))), ("", True), "LilyPond engraves it")


def note_ons(path):
    """{channel: [(tick, class)]} of a MIDI file, and its ticks a quarter."""
    smf = mido.MidiFile(path)
    voices = {}
    for track in smf.tracks:
        t = 0
        for m in track:
            t += m.time
            if m.type == "note_on" and m.velocity > 0:
                voices.setdefault(m.channel, []).append((t, m.note % 12))
    return voices, smf.ticks_per_beat


@case
def a_midi_file_of_the_array_holds_each_voice_on_its_channel():
    rsd("array", ROW, "P0 ; I5", "--durations", "3 1 2", "--bpm", "90", "-o", "array.mid")
    smf = mido.MidiFile(os.path.join(WORK, "array.mid"))
    expect(smf.type, 1, "format")
    voices, q = note_ons(os.path.join(WORK, "array.mid"))
    expect(sorted(voices), [0, 1], "channels")
    onsets = [0]
    for i in range(11):
        onsets.append(onsets[-1] + [3, 1, 2][i % 3] * q // 4)
    expect(voices[0], list(zip(onsets, FORMS["P0"])), "voice 1: P0 in 3 1 2")
    expect(voices[1], list(zip(onsets, FORMS["I5"])), "voice 2: I5 in 3 1 2")
    tempo = next(m.tempo for m in smf.tracks[0] if m.type == "set_tempo")
    expect(round(mido.tempo2bpm(tempo), 3), 90, "tempo")


@case
def a_rhythm_taken_from_a_phrase_rests_and_all():
    # A quarter, an eighth's rest, an eighth and a quarter, at 120.
    with open(os.path.join(WORK, "rhythm.tnd"), "wb") as f:
        for values in ([61, 0, 61, 61], [500, 250, 250, 500], [90, 0, 90, 90]):
            f.write(struct.pack(f"<i{len(values)}i", len(values), *values))
    done = rsd("array", ROW, "P0 ; I5", "--rhythm", "rhythm.tnd", "--bpm", "120", "-o", "rhythm.mid")
    expect(done.stderr, "", "a rhythm on the grid, taken as it is")
    voices, q = note_ons(os.path.join(WORK, "rhythm.mid"))
    quarters = [3 * (i // 3) + [0, 1.5, 2][i % 3] for i in range(12)]
    for channel, form in ((0, "P0"), (1, "I5")):
        expect(voices[channel], [(int(x * q), c) for x, c in zip(quarters, FORMS[form])], form + " in its rhythm")
    # Played 10 ms late, its third note goes to the grid, and that is said.
    with open(os.path.join(WORK, "late.tnd"), "wb") as f:
        for values in ([61, 0, 61, 61], [500, 260, 240, 500], [90, 0, 90, 90]):
            f.write(struct.pack(f"<i{len(values)}i", len(values), *values))
    done = rsd("array", ROW, "P0 ; I5", "--rhythm", "late.tnd", "--bpm", "120", "-o", "late.mid")
    expect(done.stderr, "rsd array: --rhythm's onsets moved by up to 10.00 ms to the grid (a quarter note is 500 ms)\n",
           "what the grid moved")
    expect(note_ons(os.path.join(WORK, "late.mid"))[0], voices, "the same array")


@case
def one_voice_as_a_phrase():
    rsd("array", ROW, "P0 I5", "--duration", "250", "--octave", "3", "-o", "one.tnd")
    with open(os.path.join(WORK, "one.tnd"), "rb") as f:
        data = f.read()
    count = struct.unpack_from("<i", data)[0]
    pitches = struct.unpack_from(f"<{count}i", data, 4)
    durations = struct.unpack_from(f"<{count}i", data, 8 + 4 * count)
    expect([p - 1 for p in pitches], [48 + c for c in FORMS["P0"] + FORMS["I5"]], "pitches in octave 3")
    expect(set(durations), {250}, "durations")
    done = subprocess.run([RSD, "array", ROW, "P0 ; I5", "-o", "two.tnd"], capture_output=True, text=True, cwd=WORK)
    expect((done.returncode, "one voice" in done.stderr), (2, True), "two voices are no phrase")
    expect(os.path.exists(os.path.join(WORK, "two.tnd")), False, "nothing written")


# Worked out by hand: rotation r begins on the hexachord's (r+1)-th class,
# transposed down by the interval from its first class to that one.
ALPHA = [[10, 5, 0, 11, 9, 6], [10, 5, 4, 2, 11, 3], [10, 9, 7, 4, 8, 3],
         [10, 8, 5, 9, 4, 11], [10, 7, 11, 6, 1, 0], [10, 2, 9, 4, 3, 1]]
BETA = [[1, 3, 7, 8, 2, 4], [1, 5, 6, 0, 2, 11], [1, 2, 8, 10, 7, 9],
        [1, 7, 9, 6, 8, 0], [1, 3, 0, 2, 6, 7], [1, 10, 0, 4, 5, 11]]


@case
def rotational_arrays_cell_by_cell():
    got = json.loads(rsd("array", ROW, "--rotational", "--json").stdout)["hexachords"]
    for name, h, table in (("first", got[0], ALPHA), ("second", got[1], BETA)):
        expect(h["classes"], table[0], name + " hexachord")
        expect(h["rotations"], table, name + " rotations")
        expect(h["verticals"], [list(col) for col in zip(*table)], name + " verticals")
    text = rsd("array", ROW, "--rotational", "--numbers").stdout.splitlines()
    expect(text[2], "  II   T  5  4  2  E  3", "a row as text")
    expect(text[8], "  vertical 2: 5 5 9 8 7 2", "a vertical as text")
    # Written, the six rotations are six voices, the second hexachord's after the first's.
    rsd("array", ROW, "--rotational", "-o", "rotations.musicxml")
    steps = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    for number, part in enumerate(ET.parse(musescore(os.path.join(WORK, "rotations.musicxml"))).iter("part")):
        classes = [(steps[p.findtext("step")] + int(p.findtext("alter") or 0)) % 12 for p in part.iter("pitch")]
        expect(classes, ALPHA[number] + BETA[number], f"rotation {number + 1}, as MuseScore reads it")


finish()
