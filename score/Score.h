#pragma once
// A score as a musician reads it: parts of staves and voices, notes, chords
// and rests in exact musical time, with the tempo, metre and key the music
// is written in. Nothing here is in milliseconds: those are derived through
// the tempo map (score/Timeline.h) and rounded once, by whoever needs them.
//
// Time runs from 0, the start of the first bar (the pickup bar, when there
// is one), in whole notes (score::Fraction). Bars are not stored: they
// follow from the pickup and the metre changes, so a score cannot hold a
// bar that disagrees with its time signature.

#include "score/Fraction.h"
#include "theory/Meter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace score {

// How the source spelled a note: its letter and alteration. The note's key
// decides the octave; the writers spell notes the source did not.
struct Spelled {
    int32_t step = 0;  // 0..6: C D E F G A B
    int32_t alter = 0; // -2..2: double flat to double sharp
    bool operator==(const Spelled&) const = default;
};

struct Note {
    int32_t key = 60;              // MIDI note number as it sounds, 0..127 (60 is C4)
    std::optional<Spelled> spelled; // as the source wrote it, where it did
    int32_t velocity = 80;         // 1..127
    // Tied to the note of the same key in the next event of its voice, which
    // then sounds as a continuation of this one.
    bool tieToNext = false;
    bool accent = false;
    bool operator==(const Note&) const = default;
};

// `actual` notes in the time of `normal` (3 in 2: triplets), as the source
// marked it: the events from `start` to `stop` stand under one bracket.
struct Tuplet {
    int32_t actual = 3;
    int32_t normal = 2;
    bool start = false;
    bool stop = false;
    bool operator==(const Tuplet&) const = default;
};

// A note, a chord or a rest of one voice.
struct Event {
    Fraction onset;            // from the score's start
    Fraction duration;         // > 0; 0 for a grace note
    std::vector<Note> notes;   // empty: a rest; more than one: a chord
    int32_t staff = 1;         // 1..the part's staves
    std::optional<Tuplet> tuplet; // where the source marked one; writers find the others
    Fraction graceValue;       // a grace note's written value (1/8, 1/16); 0 otherwise
    // Text written above it, one line each, from the staff up (an
    // analysis's numbers and labels); UTF-8, any bytes (writers make it
    // valid for their format).
    std::vector<std::string> words;

    bool IsRest() const { return notes.empty(); }
    bool IsGrace() const { return duration == 0; }
    Fraction End() const { return onset + duration; }
    bool operator==(const Event&) const = default;
};

// One line of events. In order of onset and never overlapping (an event
// ends at or before the next one's onset); a grace note stands just before
// the event it leads into, at that event's onset. A gap between events is
// silence that no rest fills: writers write it as rests.
struct Voice {
    std::vector<Event> events;
    bool operator==(const Voice&) const = default;
};

// A dynamic mark as the source wrote it ("pp", "mf", "sfz").
struct Dynamic {
    Fraction at;
    int32_t staff = 1;
    std::string mark;
    bool operator==(const Dynamic&) const = default;
};

struct Part {
    std::string name;     // UTF-8; may be empty
    int32_t program = 0;  // General MIDI program, 0..127
    int32_t channel = 0;  // MIDI channel, 0..15
    int32_t staves = 1;   // 1 or more: a piano part has 2
    std::vector<Voice> voices; // at least one
    // Marks as the source wrote them; where there are none, writers mark
    // the changes of the notes' velocities.
    std::vector<Dynamic> dynamics;
    bool operator==(const Part&) const = default;
};

// From `at` on, `quartersPerMinute` quarter notes a minute (a dotted-quarter
// beat of 60 in 6/8 is 90 quarters a minute).
struct Tempo {
    Fraction at;
    double quartersPerMinute = 120;
    bool operator==(const Tempo&) const = default;
};

// A time signature from the bar that starts at `at` on.
struct MeterChange {
    Fraction at;
    theory::TimeSignature signature;
    bool operator==(const MeterChange&) const = default;
};

// A key signature from `at` on: sharps above 0, flats below.
struct KeyChange {
    Fraction at;
    int32_t fifths = 0; // -7..7
    bool minor = false;
    bool operator==(const KeyChange&) const = default;
};

struct Score {
    std::string title, composer; // UTF-8; may be empty
    // The length of an incomplete first bar (an anacrusis), 0 for none. The
    // pickup bar is bar 0; the first whole bar, bar 1, starts at `pickup`.
    Fraction pickup;
    std::vector<Tempo> tempi;        // in order, the first at 0; empty: 120 a minute
    std::vector<MeterChange> meters; // in order, the first at 0; empty: 4/4
    std::vector<KeyChange> keys;     // in order; empty: no key signature (C major)
    std::vector<Part> parts;
    // Where the music ends: at or after every event's end. The last bar is
    // the one this falls in (writers fill it with rests).
    Fraction end;
    bool operator==(const Score&) const = default;
};

// Raises std::invalid_argument, naming the first fault as a sentence ("part
// 1, voice 2: the event at 3/4 overlaps the next one"), unless the score
// holds everything above says: tempi, metres and keys in order from 0 (a
// metre change on a bar line, a tempo above 0), each part with a channel,
// program, staves and at least one voice, every voice in order without
// overlaps, every event on a staff of its part, keys 0..127, velocities
// 1..127, no grace rest, and the end at or after every event. Readers call
// it on what they make; writers may take a score as given.
void Check(const Score& score);

} // namespace score
