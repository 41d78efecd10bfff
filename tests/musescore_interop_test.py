#!/usr/bin/python3
"""Our Standard MIDI Files in a notation program nobody here wrote: Debian's
MuseScore 3, headless, turns them into MusicXML. A row of 250 ms multiples
comes out as plain note values on the beat (no tuplets, nothing shorter
than a 32nd) at the tempo we wrote; python3-mido reads the same tempo and
time signature, given ones (--bpm, --time-signature) included.

The demo phrase (durations 150 to 650 ms in 10 ms steps) fits no beat from
300 to 1200 ms: only a sixteenth of 10 ms would hold all its durations. For
it, what holds is checked: mido and MuseScore read the metre we wrote, and
mido the tempo.

Skipped (exit 77) only where musescore3 is not installed.
Usage: musescore_interop_test.py PATH/TO/rsd PATH/TO/examples/demo.tnd
"""

import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import mido

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from checks import case, expect, finish, run, work_folder  # noqa: E402

RSD = os.path.abspath(sys.argv[1])
DEMO = os.path.abspath(sys.argv[2])
MSCORE = shutil.which("mscore3")
if MSCORE is None:
    print("SKIPPED: musescore3 is not installed (scripts/install-deps test installs it)")
    sys.exit(77)

WORK = work_folder("musescore-interop-")
PLAIN = {"whole", "half", "quarter", "eighth", "16th", "32nd"}


def rsd(*args):
    run(RSD, *args, cwd=WORK)


def dump(path, pitches, durations, velocities):
    with open(path, "wb") as f:
        for values in (pitches, durations, velocities):
            f.write(struct.pack(f"<i{len(values)}i", len(values), *values))


def mido_metre(path):
    """(division, first tempo, (numerator, denominator)) as mido reads them."""
    smf = mido.MidiFile(path)
    tempo = next(m.tempo for m in smf.tracks[0] if m.type == "set_tempo")
    signature = next(m for m in smf.tracks[0] if m.type == "time_signature")
    return smf.ticks_per_beat, tempo, (signature.numerator, signature.denominator)


def musescore(path):
    """The MusicXML that MuseScore makes of path, parsed."""
    out = path + ".musicxml"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([MSCORE, "-o", out, path], check=True, capture_output=True, timeout=300, env=env, cwd=WORK)
    return ET.parse(out).getroot()


def metre_of(score):
    time = score.find(".//time")
    return int(time.findtext("beats")), int(time.findtext("beat-type"))


@case
def a_row_of_250_ms_multiples_is_plain_note_values_at_our_tempo():
    row = os.path.join(WORK, "row.tnd")
    durations = [250, 500, 750, 1000, 250, 250, 500, 1000, 750, 250, 500, 1000]
    dump(row, [61, 63, 66, 68, 70, 60, 62, 65, 67, 69, 71, 64], durations, [90] * 12)
    rsd("transform", row, "-o", "row.mid")
    path = os.path.join(WORK, "row.mid")
    expect(mido_metre(path), (500, 500000, (4, 4)), "division, tempo and metre by mido")
    score = musescore(path)
    notes = score.findall(".//note")
    if not notes:
        raise AssertionError("MuseScore found no notes")
    types = {n.findtext("type") for n in notes}
    if not types <= PLAIN:
        raise AssertionError(f"note values {sorted(types)} beyond plain ones down to a 32nd")
    expect(len(score.findall(".//time-modification")) + len(score.findall(".//tuplet")), 0, "tuplets")
    expect({s.get("tempo") for s in score.iter("sound") if s.get("tempo")}, {"120"}, "tempo in the score")
    expect(metre_of(score), (4, 4), "metre in the score")
    # Every note starts on a sixteenth of the beat: MuseScore's durations
    # (in its divisions) add up to whole sixteenths.
    divisions = int(score.findtext(".//divisions"))
    starts, at = [], 0
    for n in notes:
        if n.find("chord") is None:
            starts.append(at)
            at += int(n.findtext("duration"))
    off = [s for s in starts if (4 * s) % divisions]
    expect(off, [], f"starts off the sixteenth grid ({divisions} divisions a quarter)")


@case
def a_given_metre_and_tempo_are_written_and_read():
    rsd("row", "--seed", "7", "--time-signature", "3/4", "--bpm", "90", "-o", "given.mid")
    path = os.path.join(WORK, "given.mid")
    expect(mido_metre(path), (667, 667000, (3, 4)), "division, tempo and metre by mido")
    expect(metre_of(musescore(path)), (3, 4), "metre in the score")


@case
def the_demo_phrase_keeps_the_metre_and_tempo_written():
    rsd("transform", DEMO, "-o", "demo.mid")
    path = os.path.join(WORK, "demo.mid")
    expect(mido_metre(path), (500, 500000, (4, 4)), "division, tempo and metre by mido")
    expect(metre_of(musescore(path)), (4, 4), "metre in the score")


finish()
