#!/usr/bin/python3
"""Standard MIDI Files against readers and players that nobody here wrote:
Debian's python3-mido parses every kind of phrase the component writes and
finds the notes and times that playback sends to a recording device; files
that mido writes (format 0 and 1, running status, several tempos,
overlapping notes) load to the expected phrase; FluidSynth's command-line
player renders an exported file to sound whose onsets fall where the notes
start.

Usage: smf_interop_test.py PATH/TO/phrase_files_probe
"""

import array
import os
import sys
import wave

import mido

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from checks import case, expect, finish, run, work_folder  # noqa: E402

PROBE = os.path.abspath(sys.argv[1])
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
WORK = work_folder("smf-interop-")


def probe(*args):
    return run(PROBE, *args, timeout=None, cwd=WORK, text=True).stdout


def playback_trace(kind):
    """What Play(0, 100, 1, 127) sends, as a real device hears it: messages
    whose data bytes have bit 7 set (pitch 0) are dropped."""
    lines = probe("trace", kind).splitlines()
    _, channel, _, voice = lines[0].split()
    heard = []
    for line in lines[1:-1]:
        ms, *data = (int(x) for x in line.split())
        if all(b < 0x80 for b in data[1:]):
            heard.append((ms, data))
    end = int(lines[-1].split()[1])
    return int(channel), int(voice), heard, end


def read_smf(path):
    """Messages with their times in ms, as mido reads them."""
    smf = mido.MidiFile(path)  # raises on anything malformed
    expect((smf.type, len(smf.tracks)), (0, 1), "format, tracks")
    # Whatever the beat, one tick is one millisecond.
    tempo, ticks, out = 1000 * smf.ticks_per_beat, 0, []
    for msg in smf.tracks[0]:
        ticks += msg.time
        micros = ticks * tempo // smf.ticks_per_beat
        if msg.type == "set_tempo":
            tempo = msg.tempo
        out.append((micros / 1000, msg))
    return out


def check_kind(kind):
    path = os.path.join(WORK, kind + ".mid")
    probe("write-smf", kind, path)
    channel, voice, heard, end = playback_trace(kind)
    timed = read_smf(path)
    metas = [m for _, m in timed if m.is_meta]
    expect(metas[0].type, "track_name", "first event")
    division = mido.MidiFile(path).ticks_per_beat
    expect([(t, m.tempo) for t, m in timed if m.type == "set_tempo"], [(0, 1000 * division)], "tempo")
    programs = [(t, m.channel, m.program) for t, m in timed if m.type == "program_change"]
    expect(programs, [(0, channel, voice)], "program change")
    notes = [(t, m.bytes()) for t, m in timed if m.type in ("note_on", "note_off")]
    expect(len(notes), len(heard), f"{kind}: number of notes")
    expect(notes, heard, f"{kind}: notes and times")
    expect([t for t, m in timed if m.type == "end_of_track"], [end], f"{kind}: end of track")
    return metas


for kind in probe("kinds").split():
    def check(kind=kind):
        metas = check_kind(kind)
        if kind == "random":
            expect(metas[0].name.encode("latin-1"), "Drums & Bass \u00fc".encode("utf-8"), "track name bytes")

    check.__name__ = f"mido reads the {kind} phrase as playback sends it"
    case(check)


def load(path):
    out = probe("load-smf", path)
    return [tuple(int(x) for x in line.split()) for line in out.splitlines()]


@case
def mido_format_1_with_tempos_running_status_and_overlaps():
    smf = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack([
        mido.MetaMessage("set_tempo", tempo=500000, time=0),      # 480 ticks: 500 ms
        mido.MetaMessage("set_tempo", tempo=250000, time=960),    # from 1000 ms: 250 ms a quarter
        mido.MetaMessage("set_tempo", tempo=1000000, time=480),   # from 1250 ms: 1000 ms a quarter
    ])
    drums = mido.MidiTrack([  # a higher channel, in an earlier track: not taken
        mido.Message("note_on", channel=9, note=36, velocity=100, time=0),
        mido.Message("note_on", channel=9, note=36, velocity=0, time=240),
    ])
    melody = mido.MidiTrack([
        mido.MetaMessage("track_name", name="melody"),
        mido.Message("program_change", channel=2, program=40, time=0),
        mido.Message("note_on", channel=2, note=60, velocity=100, time=0),
        mido.Message("note_on", channel=2, note=64, velocity=90, time=480),   # cuts 60 at 500 ms
        mido.Message("note_on", channel=2, note=60, velocity=0, time=120),    # spent
        mido.Message("note_on", channel=2, note=64, velocity=0, time=360),    # 64 ends at 1000 ms
        mido.Message("control_change", channel=2, control=7, value=100, time=0),
        mido.Message("note_on", channel=2, note=67, velocity=80, time=240),   # after a 125 ms rest
        mido.Message("note_on", channel=2, note=72, velocity=70, time=240),   # cuts 67 at 1250 ms
        mido.Message("note_off", channel=2, note=67, velocity=64, time=480),  # spent
        mido.Message("note_off", channel=2, note=72, velocity=64, time=0),    # 72 ends at 2250 ms
    ])
    smf.tracks.extend([conductor, drums, melody])
    path = os.path.join(WORK, "mido1.mid")
    smf.save(path)
    with open(path, "rb") as f:
        raw = f.read()
    note_ons = sum(1 for m in melody if m.type == "note_on")
    if raw.count(bytes([0x92])) >= note_ons:
        raise AssertionError("mido wrote no running status")
    expect(load(path), [(61, 500, 100), (65, 500, 90), (0, 125, 0), (68, 125, 80), (73, 1000, 70)], "phrase")


@case
def mido_format_0_with_tempo_changes_sysex_and_a_trailing_rest():
    smf = mido.MidiFile(type=0, ticks_per_beat=96)
    smf.tracks.append(mido.MidiTrack([
        mido.MetaMessage("set_tempo", tempo=600000, time=0),                 # 96 ticks: 600 ms
        mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=0),
        mido.Message("note_on", channel=0, note=69, velocity=64, time=48),    # after a 300 ms rest
        mido.Message("note_on", channel=0, note=69, velocity=0, time=96),     # 600 ms
        mido.MetaMessage("set_tempo", tempo=300000, time=0),                 # 96 ticks: 300 ms
        mido.Message("note_on", channel=0, note=71, velocity=127, time=0),
        mido.Message("note_on", channel=0, note=71, velocity=0, time=32),     # 100 ms
        mido.MetaMessage("marker", text="end", time=0),
        mido.MetaMessage("end_of_track", time=64),                           # 200 ms more
    ]))
    path = os.path.join(WORK, "mido0.mid")
    smf.save(path)
    expect(load(path), [(0, 300, 0), (70, 600, 64), (72, 100, 127), (0, 200, 0)], "phrase")


def onsets_ms(path):
    """Where the sound starts anew: a 2 ms frame above a tenth of the peak
    that was quiet (below a fortieth of it) 20 ms before, traced back to the
    first frame of the rise; at least 150 ms after the last onset."""
    with wave.open(path, "rb") as w:
        channels, rate = w.getnchannels(), w.getframerate()
        expect(w.getsampwidth(), 2, "sample width")
        samples = array.array("h", w.readframes(w.getnframes()))
    frame = rate // 500
    envelope = []
    for start in range(0, len(samples) // channels - frame, frame):
        envelope.append(max(abs(s) for s in samples[start * channels:(start + frame) * channels]))
    peak = max(envelope)
    if peak < 1000:
        raise AssertionError(f"the rendering is silent (peak {peak})")
    found, last = [], None
    for i in range(10, len(envelope)):
        if envelope[i] > peak / 10 and envelope[i - 10] < peak / 40 and (last is None or i - last > 75):
            start = i
            while start > 0 and envelope[start - 1] > peak / 100:
                start -= 1
            found.append(round(start * frame * 1000 / rate))
            last = i
    return found


@case
def fluidsynth_renders_the_notes_where_they_start():
    path = os.path.join(WORK, "render.mid")
    probe("write-smf", "sparse", path)
    wav = os.path.join(WORK, "render.wav")
    run("fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "1.0", "-r", "44100", "-F", wav, SOUNDFONT, path,
        timeout=120)
    found = onsets_ms(wav)
    expected = [500 * i for i in range(8)]
    expect(len(found), len(expected), f"number of onsets in {found}")
    for got, want in zip(found, expected):
        if abs(got - want) > 15:
            raise AssertionError(f"onsets {found}, expected {expected} within 15 ms")


finish()
