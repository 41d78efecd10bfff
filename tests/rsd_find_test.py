#!/usr/bin/python3
"""rsd find and rsd analyse on pieces made from a known row (Schoenberg's
op. 33a), written here in LilyPond in two to four voices and made into MIDI
files by lilypond, then into MusicXML by MuseScore 3 from those files:
statements within voices, across the voices of a part and across parts, as
chords, with repeated notes, a repeated dyad and an elision, among free
notes. The test knows every statement; find reports each one, with its
forms, voice, bars, beats and notes, and no others, on both files alike;
analyse proposes the row that was used, covering the notes the test knows.

Skipped (exit 77) where lilypond or mscore3 is not installed.
Usage: rsd_find_test.py PATH/TO/rsd
"""

import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from checks import case, expect, finish, run, work_folder  # noqa: E402

RSD = os.path.abspath(sys.argv[1])
LILYPOND = shutil.which("lilypond")
MSCORE = shutil.which("mscore3")
for program, package in ((LILYPOND, "lilypond"), (MSCORE, "musescore3")):
    if program is None:
        print(f"SKIPPED: {package} is not installed (scripts/install-deps test installs it)")
        sys.exit(77)

WORK = work_folder("rsd-find-")
ROW = "Bb F C B A F# C# D# G Ab D E"
P0 = [10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4]
RI5 = [9, 11, 5, 6, 10, 0, 7, 4, 2, 1, 8, 3]

# Two parts. Upper: P0 with a repeated A and the dyad C# D# repeated, two
# free notes, I5, and RI5 elided with it on their A; lower: P7 as four
# three-note chords, a free C. Then R0 across the two parts, note by note.
TWO_PARTS = r"""
\version "2.24.0"
\score {
  <<
    \new Staff { \tempo 4 = 120 \time 4/4
      bes'8 f' c'' b' a' a' fis' cis'' | dis'' cis'' dis'' g' aes' d'' e''4 |
      c''4 g' r2 |
      ees''8 aes' des'' d'' e'' g' c'' bes' | fis' f' b' a'4 b'8 f' fis' |
      bes'8 c'' g' e' d' des' aes' ees' |
      e''8 r aes' r ees'' r fis' r | b'8 r f'' r r2 |
    }
    \new Staff { \clef bass
      <f c' g>2 <fis e' cis'>2 | <gis bes d'>2 <dis a b>2 |
      c1 | r1 | r1 | r1 |
      r8 d r g r des r a, | r8 c' r bes r2 |
    }
  >>
  \midi { }
}
"""

# One staff of two voices: P0 between them, the upper voice's half notes
# sounding over the lower one's dotted quarters, then I5 in the upper voice
# alone; a bass part states RI5 in halves, with a repeated G.
TWO_VOICES = r"""
\version "2.24.0"
\score {
  <<
    \new Staff { \tempo 4 = 96 \time 4/4
      << { bes'2 c''2 | a'2 cis''2 | g'2 d''2 | ees''4 aes' des'' d'' | e'' g' c'' bes' | fis' f' b' a' | }
      \\ { r8 f'4. r8 b4. | r8 fis'4. r8 dis'4. | r8 aes4. r8 e'4. | r1 | r1 | r1 | } >>
    }
    \new Staff { \clef bass
      a,2 b,2 | f,2 fis,2 | bes,2 c2 | g,4 g,4 e,2 | d,2 des,2 | aes,2 ees,2 |
    }
  >>
  \midi { }
}
"""

# Four parts in 3/4, a form each at once: P0, I5, R0, RI5.
FOUR_PARTS = r"""
\version "2.24.0"
\score {
  <<
    \new Staff { \tempo 4 = 132 \time 3/4 bes'4 f' c'' | b' a' fis' | cis'' dis'' g' | aes' d'' e'' | }
    \new Staff { ees'4 aes' des' | d' e' g' | c' bes fis' | f' b a | }
    \new Staff { \clef bass e4 d aes | g ees des | fis a b | c f bes, | }
    \new Staff { \clef bass a,4 b, f, | fis, bes, c | g, e, d, | des, aes, ees, | }
  >>
  \midi { }
}
"""

PIECES = {"two_parts": TWO_PARTS, "two_voices": TWO_VOICES, "four_parts": FOUR_PARTS}


def made():
    """Each piece as LilyPond's MIDI file and as MuseScore's MusicXML of it."""
    files = {}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for name, text in PIECES.items():
        with open(os.path.join(WORK, name + ".ly"), "w") as f:
            f.write(text)
        run(LILYPOND, "-s", name + ".ly", cwd=WORK, timeout=240)
        subprocess.run([MSCORE, "-o", name + ".musicxml", name + ".midi"], check=True, capture_output=True,
                       timeout=300, env=env, cwd=WORK)
        files[name] = [os.path.join(WORK, name + ".midi"), os.path.join(WORK, name + ".musicxml")]
    return files


FILES = made()


def rsd_json(*args):
    return json.loads(run(RSD, *args, cwd=WORK, text=True).stdout)


def ranges(numbers):
    numbers = sorted(numbers)
    out, i = [], 0
    while i < len(numbers):
        j = i
        while j + 1 < len(numbers) and numbers[j + 1] == numbers[j] + 1:
            j += 1
        out.append(f"{numbers[i]}-{numbers[j]}" if j > i else f"{numbers[i]}")
        i = j + 1
    return " ".join(out)


def described(found):
    """Each statement as "FORMS PART.VOICE BAR:BEAT-BAR:BEAT NOTES [elided FORMS xN]"."""
    lines = []
    for s in found["statements"]:
        where = "*" if s["part"] is None else f"{s['part']}.{'*' if s['voice'] is None else s['voice']}"
        voices = {}
        for n in s["notes"]:
            voices.setdefault((n["part"], n["voice"]), []).append(n["note"])
        notes = (ranges(next(iter(voices.values()))) if len(voices) == 1
                 else " ".join(f"{p}.{v}:{ranges(ns)}" for (p, v), ns in voices.items()))
        line = (f"{'='.join(s['forms'])} {where} {s['first']['bar']}:{s['first']['beat']}-"
                f"{s['last']['bar']}:{s['last']['beat']} {notes}")
        if s["elided_with"] is not None:
            line += f" elided {'='.join(found['statements'][s['elided_with']]['forms'])} x{s['shared_notes']}"
        lines.append(line)
    return lines


def expect_found(piece, args, statements, notes, covered):
    for path in FILES[piece]:
        found = rsd_json("find", ROW, path, "--json", *args)
        what = f"{os.path.basename(path)} {' '.join(args)}"
        expect(described(found), statements, what)
        expect((found["notes"], found["covered"]), (notes, covered), what + ": notes and covered")


@case
def two_parts_within_voices_with_repeats_chords_and_an_elision():
    within = ["P0 1.1 1:1-2:4 1-15",
              "P7 2.1 1:1-2:3 1-12",
              "I5 1.1 4:1-5:2.5 18-29",
              "RI5 1.1 5:2.5-6:4.5 29-40 elided I5 x1"]
    expect_found("two_parts", [], within, 65, 50)
    expect_found("two_parts", ["--across", "voices"], within, 65, 50)
    expect_found("two_parts", ["--across", "parts"], within + ["R0 * 7:1-8:2.5 1.1:41-46 2.1:14-19"], 65, 62)
    from_c = ["P10 1.1 1:1-2:4 1-15", "P5 2.1 1:1-2:3 1-12", "I3 1.1 4:1-5:2.5 18-29",
              "RI3 1.1 5:2.5-6:4.5 29-40 elided I3 x1"]
    expect_found("two_parts", ["--labels", "c"], from_c, 65, 50)


@case
def two_voices_of_a_part_and_a_bass():
    within = ["RI5 2.1 1:1-6:3 1-13", "I5 1.1 4:1-6:4 7-18"]
    expect_found("two_voices", [], within, 37, 25)
    across = ["P0 1.* 1:1-3:3.5 1.1:1-6 1.2:1-6"] + within
    expect_found("two_voices", ["--across", "voices"], across, 37, 37)
    expect_found("two_voices", ["--across", "parts"], across, 37, 37)


@case
def four_parts_a_form_each():
    expect_found("four_parts", ["--across", "parts"],
                 ["P0 1.1 1:1-4:3 1-12", "I5 2.1 1:1-4:3 1-12", "R0 3.1 1:1-4:3 1-12", "RI5 4.1 1:1-4:3 1-12"],
                 48, 48)


@case
def part_and_voice_narrow_the_search_but_not_the_numbering():
    expect_found("four_parts", ["--part", "2"], ["I5 2.1 1:1-4:3 1-12"], 12, 12)
    expect_found("two_voices", ["--part", "1", "--across", "voices"],
                 ["P0 1.* 1:1-3:3.5 1.1:1-6 1.2:1-6", "I5 1.1 4:1-6:4 7-18"], 24, 24)
    expect_found("two_voices", ["--voice", "2"], [], 6, 0)
    for args, says in ((["--part", "5"], "no part 5"), (["--part", "2", "--voice", "2"], "no voice 2")):
        done = subprocess.run([RSD, "find", ROW, FILES["two_voices"][1], *args], capture_output=True, text=True,
                              cwd=WORK)
        expect((done.returncode, says in done.stderr, done.stdout), (1, True, ""), " ".join(args))


@case
def the_uncovered_notes_are_the_free_ones():
    for path in FILES["two_parts"]:
        found = rsd_json("find", ROW, path, "--json", "--uncovered", "--across", "parts")
        expect([(n["part"], n["voice"], n["note"], n["bar"], n["beat"]) for n in found["uncovered"]],
               [(1, 1, 16, 3, "1"), (1, 1, 17, 3, "2"), (2, 1, 13, 3, "1")], os.path.basename(path))


@case
def analyse_proposes_the_row_that_was_used():
    cases = [("two_parts", [], P0, 50, 65), ("two_parts", ["--across", "parts"], P0, 62, 65),
             # Without --across, the bass's RI5 is the first statement found.
             ("two_voices", [], RI5, 25, 37), ("two_voices", ["--across", "voices"], P0, 37, 37),
             ("four_parts", [], P0, 48, 48)]
    for piece, args, row, covered, notes in cases:
        for path in FILES[piece]:
            got = rsd_json("analyse", path, "--json", *args)
            what = f"{os.path.basename(path)} {' '.join(args)}"
            expect(got["row"], row, what + ": the row")
            expect((got["proposed"]["covered"], got["proposed"]["notes"]), (covered, notes), what + ": covered")
            expect(got["combinatorial_forms"] if row == P0 else None, ["I5", "R0"] if row == P0 else None,
                   what + ": the analysis of the row")


def beat_text(beat):
    """A beat as rsd writes it: "2", "2.5", "1+1/3"."""
    whole = beat.numerator // beat.denominator
    part = beat - whole
    if part == 0:
        return str(whole)
    if (part * 1000).denominator == 1:
        return f"{whole}." + f"{int(part * 1000):03d}".rstrip("0")
    return f"{whole}+{part.numerator}/{part.denominator}"


STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def words_on_notes(path):
    """{(part, bar, beat, keys of the chord): sorted words} as a MusicXML file
    attaches its words: each direction's words to the next note."""
    attached = {}
    for number, part in enumerate(ET.parse(path).getroot().iter("part"), start=1):
        divisions, unit, pending, chord = 1, 4, [], None
        for measure in part.iter("measure"):
            position = Fraction(0)
            for element in measure:
                if element.tag == "attributes":
                    divisions = int(element.findtext("divisions") or divisions)
                    unit = int(element.findtext("time/beat-type") or unit)
                elif element.tag == "direction":
                    pending += [w.text for w in element.iter("words")]
                elif element.tag in ("backup", "forward"):
                    step = Fraction(int(element.findtext("duration")), divisions)
                    position += -step if element.tag == "backup" else step
                elif element.tag == "note":
                    if element.find("chord") is None:
                        at = position
                        position += Fraction(int(element.findtext("duration") or 0), divisions)
                        if chord:
                            attached[chord["where"] + (tuple(sorted(chord["keys"])),)] = sorted(chord["words"])
                        chord = None
                        if pending or element.find("rest") is not None:
                            beat = beat_text(1 + at * unit / 4)
                            chord = {"where": (number, int(measure.get("number")), beat), "keys": [],
                                     "words": pending}
                            pending = []
                    if chord is not None and element.find("pitch") is not None:
                        p = element.find("pitch")
                        chord["keys"].append(12 * (int(p.findtext("octave")) + 1) + STEPS[p.findtext("step")]
                                             + int(p.findtext("alter") or 0))
        if chord:
            attached[chord["where"] + (tuple(sorted(chord["keys"])),)] = sorted(chord["words"])
    return {k: v for k, v in attached.items() if v}


def expected_words(found, from_zero=False):
    """The same, as rsd find's statements say they should be."""
    events = {}
    for s in found["statements"]:
        groups = {}
        for n in s["notes"]:
            groups.setdefault((n["part"], n["voice"], n["bar"], n["beat"]), []).append(n)
        for i, ((part, voice, bar, beat), notes) in enumerate(groups.items()):
            e = events.setdefault((part, voice, bar, beat), {"keys": set(), "words": []})
            e["keys"] |= {n["key"] for n in notes}
            e["words"].append(",".join(str(o) for o in sorted({n["order"] - from_zero for n in notes})))
            if i == 0:
                e["words"].append("=".join(s["forms"]))
    return {(part, bar, beat, tuple(sorted(e["keys"]))): sorted(e["words"])
            for (part, voice, bar, beat), e in events.items()}


@case
def annotations_read_back_by_musescore_stand_over_their_notes():
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for piece, args in (("two_parts", ["--across", "parts"]), ("two_voices", ["--across", "voices"]),
                        ("four_parts", ["--numbers"])):
        for path in FILES[piece]:
            out = os.path.join(WORK, piece + "-annotated.musicxml")
            found = rsd_json("find", ROW, path, "--json", "--annotate", out, *args)
            back = os.path.join(WORK, piece + "-back.musicxml")
            subprocess.run([MSCORE, "-o", back, out], check=True, capture_output=True, timeout=300, env=env,
                           cwd=WORK)
            what = f"{os.path.basename(path)} {' '.join(args)}"
            expected = expected_words(found, "--numbers" in args)
            expect(words_on_notes(out), expected, what + ": as written")
            expect(words_on_notes(back), expected, what + ": as MuseScore reads it")


@case
def a_file_that_is_a_row_is_analysed_as_one():
    run(RSD, "row", "--from", ROW, "-o", "row.mid", cwd=WORK)
    got = rsd_json("analyse", "row.mid", "--json")
    expect((got["row"], "proposed" in got), (P0, False), "a row's file")


finish()
