#pragma once
// A piano-roll picture of notes as they sound: time across, pitch up, one
// bar a note, darker the louder, with the notes' names at every C and a
// line every few seconds. Written as SVG text, which a browser, a notebook
// or an SVG renderer (rsd's PNG pictures) draws as it is: plain data in,
// bytes out, no fonts or display needed to write it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct RollNote {
    double start = 0, end = 0; // seconds from the start, end >= start
    int32_t note = 0;          // MIDI note number, 0..127
    int32_t velocity = 0;      // 1..127 (others are held to that)
};

struct PianoRoll {
    std::vector<RollNote> notes;
    double length = 0; // seconds: the picture spans 0..length
};

// The picture as an SVG document (UTF-8), headed "TITLE: N notes, L s",
// which is also its <title>. `title` is shown as platform::PrintableName
// shows a name (a title that does not print comes quoted), and escaped for
// XML, so whatever it holds stays text.
std::string PianoRollSvg(const PianoRoll& roll, std::string_view title);

} // namespace formats
