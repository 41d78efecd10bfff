"""Playback through the module, on outputs that record what they are sent:
what plays is what the playback schedules, blocking or not, and Ctrl-C or
stop() ends it with nothing left sounding and the output closed.

The notes are real time, but nothing here waits for a moment: stamps are the
moments each message was due, exact however late its tick came, and a
signal comes well before a long phrase could end."""

import os
import signal
import threading
import time

import pytest

import rangeserialism as rs


def long_phrase():
    return rs.Phrase(pitches=[50 + i for i in range(30)], durations=[250] * 30)


def interrupt_after(seconds):
    threading.Timer(seconds, lambda: os.kill(os.getpid(), signal.SIGINT)).start()


def notes_left_sounding(messages):
    sounding = set()
    for _, _, data in messages:
        kind, key = data[0] & 0xF0, data[1]
        if kind == 0x90 and data[2] > 0:
            sounding.add(key)
        elif kind == 0x80 or kind == 0x90:
            sounding.discard(key)
    return sounding


def closed(outputs, output=0, within=10.0):
    # An ended playback closes its output from the clock's next turn.
    until = time.monotonic() + within
    while outputs.open_ports(output) and time.monotonic() < until:
        time.sleep(0.01)
    return outputs.open_ports(output) == 0


def test_play_sends_what_its_playback_schedules():
    phrase = rs.Phrase([(61, 60, 80), (0, 30, 0), (66, 40, 90), (70, 50, 100)])
    phrase.channel, phrase.program = 3, 5
    with rs.RecordingOutputs(2) as outputs:
        assert rs.outputs() == [(0, "Recorder 0"), (1, "Recorder 1")]
        started = time.monotonic()
        played = phrase.play(1, transpose=2, tempo=150, repeats=1)
        took = time.monotonic() - started
        sent = outputs.messages(1)
        assert closed(outputs, 1)
    assert not played.playing and played.problem == "" and played.output == 1
    assert sent[0][2] == bytes([0xC3, 5]), "the phrase's program first, on its channel"
    scheduled = phrase.messages(transpose=2, tempo=150, repeats=1)
    assert [data for _, _, data in sent[1:]] == [data for _, data in scheduled]
    first = sent[1][1]
    for (arrived, stamp, _), (due, _) in zip(sent[1:], scheduled):
        assert stamp - first == pytest.approx(due, abs=1e-6), "each at its moment on the schedule"
        assert arrived >= stamp - 1e-6, "never before it"
    assert took >= scheduled[-1][0], "blocking until the phrase has played"
    assert outputs.messages(0) == []


def test_a_playback_that_does_not_block_plays_on_until_it_ends_or_is_stopped():
    phrase = rs.Phrase(pitches=[61, 63, 65], durations=[120, 120, 120])
    with rs.RecordingOutputs() as outputs:
        playback = phrase.play(block=False)
        phrase.reverse()  # the playback plays a copy
        assert playback.wait(timeout=0) is False or not playback.playing
        assert playback.wait() is True and not playback.playing and playback.slot is None
        assert [d[1] for _, _, d in outputs.messages() if d[0] == 0x90] == [60, 62, 64]
        assert closed(outputs)

        first, second = long_phrase().play(block=False), long_phrase().play(block=False)
        assert first.playing and second.playing
        rs.stop()
        assert not first.playing and not second.playing
        assert outputs.open_ports() == 0
        with long_phrase().play(block=False) as third:
            assert third.slot in (0, 1, None)
        assert not third.playing and outputs.open_ports() == 0
        assert notes_left_sounding(outputs.messages()) == set()


def test_ctrl_c_stops_a_blocking_playback_at_once_leaving_nothing_sounding():
    with rs.RecordingOutputs() as outputs:
        interrupt_after(0.3)
        started = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            long_phrase().play()
        assert time.monotonic() - started < 7.0, "not at the end of the phrase"
        sent = outputs.messages()
        assert outputs.open_ports() == 0
    assert notes_left_sounding(sent) == set()
    assert sent[-1][2][0] == 0x80, "the sounding note's note-off last"


def test_ctrl_c_stops_a_playback_that_does_not_block():
    with rs.RecordingOutputs() as outputs:
        playback = long_phrase().play(block=False)
        interrupt_after(0.3)
        with pytest.raises(KeyboardInterrupt):
            for _ in range(700):
                time.sleep(0.01)
        assert not playback.playing
        assert outputs.open_ports() == 0
        assert notes_left_sounding(outputs.messages()) == set()


def test_what_cannot_play_is_refused_before_anything_sounds():
    phrase = rs.Phrase(pitches=[61])
    with rs.RecordingOutputs(2) as outputs:
        for call, kind, says in [
            (lambda: phrase.play(2), ValueError, "There is no MIDI output 2; outputs() lists them."),
            (lambda: phrase.play(tempo=0), ValueError, "tempo must be from 1 to 2147483647, not 0."),
            (lambda: phrase.play(transpose=128), ValueError, "transpose must be from -127 to 127, not 128."),
            (lambda: phrase.play(repeats=-1), ValueError, "repeats must be from 0 to 2147483647, not -1."),
        ]:
            with pytest.raises(kind) as raised:
                call()
            assert str(raised.value) == says
        assert outputs.messages(0) == outputs.messages(1) == []


def test_a_child_of_fork_plays_on_its_own_while_the_parent_plays_on():
    with rs.RecordingOutputs(2) as outputs:
        parents = long_phrase().play(block=False)  # its clock's thread runs, and ticks
        child = os.fork()
        if child == 0:  # multiprocessing's workers start so
            status = 1
            try:
                played = rs.Phrase(pitches=[61, 62], durations=[20, 20]).play(1)
                sent = [data for _, _, data in outputs.messages(1)]
                status = 0 if not played.playing and sent[-4:] == [b"\x90\x3c\x64", b"\x80\x3c\x7f",
                                                                     b"\x90\x3d\x64", b"\x80\x3d\x7f"] else 2
            finally:
                os._exit(status)
        _, status = os.waitpid(child, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        assert parents.playing and outputs.messages(1) == []
        parents.stop()
