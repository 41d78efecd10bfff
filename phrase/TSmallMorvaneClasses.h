#pragma once
// TMidiArray: one musical phrase (pitch, duration in ms, velocity per note),
// the operations of serial composition on it, single notes and playback on a
// MIDI output, and a dump file.
//
// Conventions for the whole component:
// - A pitch is one more than the MIDI note number it sounds (pitch 61 sounds
//   note 60), wherever the component holds or takes one.
// - Ranges are enforced by clamping, never by refusal; operations return no
//   status. MIDI device failures are silent.
// - Errors that need the caller (a zero tempo, a zero step, a file error, an
//   assignment between unrelated classes) are raised as typed exceptions and
//   leave the phrase as it was.
// - Everything runs on one thread, the one running the event loop.
// - Every message carries the moment it is due (platform::MidiOutShortMsg):
//   a playback's messages and a timed note's note-off the moment their tick
//   was due on the schedule, even when the tick ran late; all others now.

#include "platform/Component.h"
#include "platform/MidiOut.h"
#include "platform/Timer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using platform::TNotifyEvent;
using platform::TObject;

// Called at a note-on. CarryOnPlaying is the component's Playing flag during
// playback (setting it false ends the playback) and a throwaway otherwise.
using TNoteStartEvent =
    std::function<void(TObject* Sender, int32_t Pitch, int32_t CounterValue, bool& CarryOnPlaying)>;

// A reference-counted array of 32-bit integers. Copies share one buffer, and
// an element write shows in every holder; a resize of a shared buffer, even
// to the same length, first gives the resizing holder a copy of its own.
class TIntArray {
public:
    int32_t Length() const { return buffer_ ? static_cast<int32_t>(buffer_->size()) : 0; }
    // Existing elements up to the new length stay; new slots hold 0.
    void SetLength(int32_t length);

    int32_t& operator[](int32_t i) { return (*buffer_)[static_cast<std::size_t>(i)]; }
    int32_t operator[](int32_t i) const { return (*buffer_)[static_cast<std::size_t>(i)]; }
    int32_t* Data() { return buffer_ ? buffer_->data() : nullptr; }
    const int32_t* Data() const { return buffer_ ? buffer_->data() : nullptr; }

    bool SharesWith(const TIntArray& other) const { return buffer_ && buffer_ == other.buffer_; }

private:
    std::shared_ptr<std::vector<int32_t>> buffer_;
};

class TMidiArrayTimer;

class TMidiArray : public platform::TComponent {
public:
    // Two empty slots (pitches 0, 0; durations 1, 0; velocities 0, 0), no
    // device, and the random source seeded from the clock.
    explicit TMidiArray(platform::TComponent* AOwner);
    // Stops running playbacks and pending timed notes (sending the note-off
    // of whatever sounds), then closes the device if one was ever opened.
    ~TMidiArray() override;

    std::string ClassName() const override { return "TMidiArray"; }

    // ---- The phrase. The three arrays are always HighIndex + 1 long.
    int32_t HighIndex = 0;
    TIntArray Pitches;
    TIntArray Durations; // milliseconds
    TIntArray Velocities;

    // ---- Device and playback state.
    platform::MidiOutHandle DeviceHandle = platform::kNullMidiOut;
    bool DeviceOpen = false; // set by the first OpenDevice, whether it succeeded or not
    bool Repeating = false;
    // A playback runs and may carry on; shared by every playback of this
    // component and by the handlers that get it as CarryOnPlaying.
    bool Playing = false;
    // Repeats of a repeating playback (passes = RepeatCount + 1).
    int32_t RepeatCount = 0;

    // ---- Events. Unassigned ones are skipped; Sender is always this component.
    TNoteStartEvent OnNoteStart;
    TNotifyEvent OnNoteStop;
    TNotifyEvent OnPhraseStart;
    TNotifyEvent OnPhraseStop;

    // MIDI channel, clamped to 0..15.
    int32_t Channel() const { return channel_; }
    void SetChannel(int32_t value);
    // MIDI program, clamped to 0..127. Every write sends a program change at
    // once, to whatever DeviceHandle holds (the null handle before OpenDevice).
    int32_t Voice() const { return voice_; }
    void SetVoice(int32_t value);

    // ---- Phrase store.
    // Sets HighIndex (at least 1) and resizes the three arrays; new slots hold 0.
    void SetHigh(int32_t NewHigh);
    // One slot: pitch 0, duration 10, velocity 0 (HighIndex 0).
    void Clear();
    // Pitch of a slot; 0 beyond the end or below 0.
    int32_t GetPitch(int32_t Index) const;
    // Appends a note. A last slot with pitch 0 or less is free and is
    // overwritten; a velocity of 0 in slot 0 means the phrase is empty, and
    // the note then goes into slot 0 of a two-slot phrase.
    virtual void AddNote(int32_t Pitch, int32_t Duration, int32_t Velocity);

    // Copies a TMidiArray's phrase (only the phrase) into buffers of this
    // component's own. Raises platform::EConvertError for any other source
    // or none, changing nothing.
    void Assign(platform::TPersistent* Source) override;
    // Makes a TMidiArray destination share this component's three arrays.
    // Raises platform::EConvertError for any other destination or none.
    void AssignTo(platform::TPersistent* Dest) override;

    // ---- MIDI output and single notes.
    // Closes the held handle and opens device DeviceID; silent on failure.
    // Before closing, sends the held device a note-off (velocity 127, no
    // OnNoteStop) for every note this component started there that still
    // sounds (played, timed or sent with NoteOn), so none is left hanging.
    // Running playbacks and timed notes go on; their later note-offs go to
    // the device opened now.
    void OpenDevice(int32_t DeviceID);
    // Fires OnNoteStart (CounterValue 0), then sends the note-on.
    virtual void NoteOn(int32_t Pitch, int32_t Velocity);
    // Fires OnNoteStop, then sends the note-off (release velocity 127).
    virtual void NoteOff(int32_t Pitch);
    // NoteOn now, NoteOff after Duration ms (taken as unsigned, so -1 is
    // about 49.7 days; 0 never ends).
    virtual void PlayNote(int32_t Pitch, int32_t Duration, int32_t Velocity);
    // Handler of the timers PlayNote starts: disables the timer, then NoteOff
    // of the timer's Tag, then frees the timer, also when NoteOff raised. So
    // the note-off comes exactly once, whatever OnNoteStop does (a nested
    // event loop included).
    void NoteTimerExpired(TObject* Sender);

    // ---- Notes by name ("c", "F#", "bb", "rest"), octave and dynamic mark.
    // Names are ASCII lower-cased first; marks are compared exactly, case
    // and all, and any other mark is velocity 80. A rest sounds as a silent
    // note-on of pitch 1 and is released as pitch 255; a name that is no
    // note is sent as pitch -1. The messages go out directly, not through
    // NoteOn/NoteOff.
    virtual void NoteOnByName(const std::string& Name, int32_t Octave, const std::string& Dynamic);
    virtual void NoteOffByName(const std::string& Name, int32_t Octave);
    virtual void PlayNoteByName(const std::string& Name, int32_t Octave, int32_t Duration,
                                const std::string& Dynamic);

    // ---- Playback.
    // Plays a copy of the phrase, transposed by Semitones (pitches held to
    // 0..127), at Tempo percent (durations at least 5 ms) with velocities held
    // between the bounds (MaxVelocity wins). Returns at once. Raises
    // platform::EZeroDivide for Tempo 0, before anything changes.
    void Play(int32_t Semitones, int32_t Tempo, int32_t MinVelocity, int32_t MaxVelocity);
    // Ends every running playback at its next tick.
    void Stop();
    // One step of the playback whose timer is Sender; installed as its
    // OnTimer. Anything else as Sender is ignored. An error raised by an
    // event handler ends that playback (its sounding note turned off, its
    // timer released) and then goes on to the caller; Playing is left as the
    // handler left it. The same holds for Play.
    void PlayTimerTick(TObject* Sender);
    // Sets CarryOnPlaying to Playing when Sender is a TMidiArrayTimer.
    void CheckCarryOn(TObject* Sender, int32_t Pitch, int32_t CounterValue, bool& CarryOnPlaying);
    // Timers this component started that have not ended yet: one per running
    // playback and one per pending timed note.
    int32_t ActiveTimers() const { return static_cast<int32_t>(timers_.size()); }

    // ---- Reordering. Values move, none change; HighIndex stays. Every slot
    // takes part, an empty one (pitch 0) too. Allocates nothing.
    // Reverses each selected array on its own.
    virtual void Reverse(bool WithPitches, bool WithDurations, bool WithVelocities);
    // Moves whole notes: slot k's note ends in slot (k - Count) mod (HighIndex
    // + 1) for RotateLeft, (k + Count) mod (HighIndex + 1) for RotateRight.
    // Time is linear in the length, whatever Count. Count <= 0: nothing.
    virtual void RotateLeft(int32_t Count);
    virtual void RotateRight(int32_t Count);
    // A pass of random exchanges over slots 0..HighIndex: slot i swaps with a
    // partner drawn from the whole phrase when Probability > r, r being a real
    // draw rounded to float (so 1.0 fails when r rounds up to 1.0f). Per slot
    // it draws (integer over HighIndex + 1, then real) once, or three times
    // when Independent (each array its own partner and test), whether or not
    // an array is selected. Not uniform over orders, even at Probability 1.
    virtual void Shuffle(bool WithPitches, bool WithDurations, float Probability, bool WithVelocities,
                         bool Independent);

    // ---- Intervals and tempo. In place; HighIndex stays; velocities untouched.
    // Mirrors every interval about the first pitch (pitch k becomes
    // 2 * first - pitch k, wrapping at the 32-bit ends). If any of those
    // (the first aside) fell below Low or rose above High, the whole line
    // moves one octave toward the range: each value that stays strictly
    // inside the bound it moves toward. The result may still leave Low..High.
    virtual void Invert(int32_t Low, int32_t High);
    // Adds Semitones to every pitch, held to 1..127 (an empty slot gets 1).
    virtual void Transpose(int32_t Semitones);
    // Durations at Percent tempo by the shared tempo rule (phrase::ScaleDuration:
    // 125 turns 1000 into 799), at least 5 ms, at most INT32_MAX. Raises
    // platform::EZeroDivide for 0, before any duration changes.
    virtual void ScaleTempo(int32_t Percent);

    // ---- Random variation and rows.
    // Per slot, one real draw r; if r < Probability (full precision), A[i]
    // changes by a - b, a an integer draw over Up + 1, then b one over
    // Down + 1 (each range held to INT32_MAX). Up, Down >= 0. The result is
    // unbounded and wraps at the 32-bit ends; the change -Down..+Up is
    // triangular, not uniform.
    virtual void VaryPitches(int32_t Up, int32_t Down, float Probability);
    virtual void VaryDurations(int32_t Up, int32_t Down, float Probability);
    virtual void VaryVelocities(int32_t Up, int32_t Down, float Probability);
    // Per slot, in order: Low + an integer draw over High - Low + 1 (High >=
    // Low). A range of more than INT32_MAX values is drawn over INT32_MAX;
    // High < Low gives Low everywhere.
    virtual void RandomPitches(int32_t Low, int32_t High);
    // As RandomPitches, then each value v is rounded toward zero to a
    // multiple of Step: v - (v rem Step), so (150, 300, 100) gives 100, 200
    // or 300. Raises platform::EZeroDivide for Step 0, after one draw and
    // before any duration changes.
    virtual void RandomDurations(int32_t Low, int32_t High, int32_t Step);
    virtual void RandomVelocities(int32_t Low, int32_t High);
    // A twelve-tone row: Clear, AddNote(12 * Octave + i, 400, 100) for i in
    // 0..11, Shuffle(true, false, 1.0, false, false), RandomDurations(100,
    // 1200, 100), RandomVelocities(40, 127), the last four as virtual calls.
    // Octave >= 0 gives twelve notes; a negative one leaves two slots
    // (AddNote overwrites pitches of 0 or less). Pitches are not held to 127.
    virtual void MakeRow(int32_t Octave);
    // As MakeRow, each pitch class i placed at 48 + 12 * o + i with o an
    // integer draw over 4 taken before its AddNote: pitches 48..95.
    virtual void MakeSpreadRow();

    // ---- Dump file.
    // Writes the three arrays as 32-bit little-endian records. "prompt" asks
    // the user for a name. Raises an error carrying the system's message when
    // the file cannot be written; the previous file is then left whole.
    void SaveToFile(const std::string& FileName);

private:
    friend class TMidiArrayTimer;

    // Sends to DeviceHandle, stamped now or, for a timed note's note-off,
    // with the moment it was due.
    void Send(uint32_t message);
    void SendTo(platform::MidiOutHandle device, uint32_t message, platform::Nanos stamp);
    // The single-note events; false when the handler destroyed this
    // component, which must then be left alone.
    bool FireNoteStart(int32_t Pitch);
    bool FireNoteStop();
    // A timer that sends the note-off of Pitch after Duration ms.
    void StartNoteTimer(int32_t Pitch, int32_t Duration);
    // Timers this component started and that have not released themselves.
    void Adopt(platform::TTimer* timer) { timers_.insert(timer); }
    void Release(platform::TTimer* timer);

    int32_t channel_ = 0;
    int32_t voice_ = 0;
    std::unordered_set<platform::TTimer*> timers_;
    // Notes sounding on DeviceHandle: note-ons sent there and not yet ended,
    // counted by channel and note byte (status & 0x0F) << 8 | note.
    std::map<uint16_t, int32_t> sounding_;
    // Set while NoteTimerExpired calls NoteOff: the moment its tick was due.
    std::optional<platform::Nanos> noteOffDue_;
};

// One playback: a copy of the phrase as it sounds, and where it stands.
class TMidiArrayTimer : public platform::TTimer {
public:
    explicit TMidiArrayTimer(platform::TComponent* AOwner);
    ~TMidiArrayTimer() override;

    std::string ClassName() const override { return "TMidiArrayTimer"; }

    // Called on every tick, after the note-off.
    TNoteStartEvent ValidatePerformance;
    // Index of the sounding note; 0 at every pass. Past the copy it counts the
    // silent steps, and stops counting at INT32_MAX.
    int32_t Position = 0;
    bool Finished = false;
    std::vector<int32_t> PlayPitches;
    std::vector<int32_t> PlayDurations;
    std::vector<int32_t> PlayVelocities;
    int32_t PlayChannel = 0;
    platform::MidiOutHandle PlayDevice = platform::kNullMidiOut;
    bool PlayRepeating = false;
    uint32_t PlayRepeatCount = 0; // passes still to come
};

// The pitch of a note name and octave: 12 * Octave + semitone, lowered once
// by 12 above 127; 255 for "rest"; -1 for a name that is not a note.
int32_t NoteNameToNumber(const std::string& Name, int32_t Octave);
