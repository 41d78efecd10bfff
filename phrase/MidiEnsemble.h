#pragma once
// TMidiEnsemble: several lines played together, as the parts and voices of
// a score sound: each line a phrase with its own channel and program, all
// on one MIDI output, from one start.

#include "phrase/Events.h"
#include "phrase/MidiArray.h"
#include "platform/Component.h"
#include "platform/MidiOut.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A note of one line starting: Line from 0, Index its slot, Pitch as sent
// (transposed and held to 0..127; 0 for a rest).
using TLineNoteEvent = std::function<void(TObject* Sender, int32_t Line, int32_t Index, int32_t Pitch)>;

class TMidiEnsemble : public platform::TComponent {
public:
    // No lines, no device.
    explicit TMidiEnsemble(platform::TComponent* AOwner);
    // Ends a running playback, every line's sounding note turned off, then
    // closes the device if one was opened.
    ~TMidiEnsemble() override;

    std::string ClassName() const override { return "TMidiEnsemble"; }

    // ---- The lines. Each is a phrase of its own (its pitches, durations and
    // velocities, its Channel and its Voice, the program), changed as any
    // phrase is. A line is the ensemble's, valid until Clear or the
    // ensemble's end; what plays is a copy taken at Play.
    // Appends a line as a new TMidiArray holds one, and returns it.
    TMidiArray& AddLine();
    int32_t LineCount() const { return static_cast<int32_t>(lines_.size()); }
    // Raises std::out_of_range for an index outside 0..LineCount() - 1.
    TMidiArray& Line(int32_t Index);
    const TMidiArray& Line(int32_t Index) const;
    // Ends a running playback (as the destructor does) and removes every line.
    void Clear();

    // ---- The MIDI output every line plays on.
    platform::MidiOutHandle DeviceHandle = platform::kNullMidiOut;
    // Closes the held device, after a note-off for each note a playback
    // sounds there (as TMidiArray::OpenDevice does), and opens DeviceID;
    // silent on failure. A running playback goes on on the new one.
    void OpenDevice(int32_t DeviceID);

    // ---- Playback, as TMidiArray's (the same timers, lookahead and stamps)
    // for every line at once.
    bool Repeating = false;
    int32_t RepeatCount = 1;
    int32_t Lookahead = 30; // ms, as TMidiArray::Lookahead
    TLineNoteEvent OnNoteStart;
    TNotifyEvent OnPhraseStart; // before the first notes
    TNotifyEvent OnPhraseStop;  // once every line has ended by itself

    // The durations line Index plays at Tempo percent: its moments, not each
    // duration, scaled by the tempo rule (phrase::ScaleDuration's, truncated
    // to the millisecond), so that lines scaled alike stay together however
    // long; no slot shorter than 5 ms, a shorter one taking its time from
    // the slots after it; and a line that ends before the longest made as
    // long with a rest (or a longer last slot), so repeats start together.
    // Raises platform::EZeroDivide for Tempo 0.
    std::vector<int32_t> PlayedDurations(int32_t Index, int32_t Tempo) const;

    // Sends each line's program change (its Voice on its Channel), then
    // plays a copy of every line as TMidiArray::Play does, with velocities
    // held alike, each with PlayedDurations; transposed by Semitones, a
    // note held to pitches 1..127 and a rest (pitch 0 or below) kept a rest
    // (sent as pitch 0, which no device sounds), and every
    // schedule counted from the same moment: the first notes of all lines
    // are stamped alike, and each later one where its line's durations put
    // it. Returns at once. Raises platform::EZeroDivide for Tempo 0 before
    // anything is sent. An ensemble of no lines, or of lines of no Slots(),
    // plays nothing. A playback already running ends first.
    void Play(int32_t Semitones, int32_t Tempo, int32_t MinVelocity, int32_t MaxVelocity);
    // Ends every line's playback at its next tick.
    void Stop();
    // Whether a line still plays.
    bool Playing() const;

private:
    void EndPlayback();
    void LineStopped();

    std::vector<std::unique_ptr<TMidiArray>> lines_;
    // The copies that play, one a line, each on DeviceHandle.
    std::vector<std::unique_ptr<TMidiArray>> playing_;
    int32_t running_ = 0; // copies that have not ended by themselves
    uint64_t generation_ = 0; // counts playbacks begun and ended, for handlers that do either
    bool deviceOpen_ = false;
};
