#pragma once
// TMidiArray, the component: one phrase, its operations, single notes,
// playback and files (phrase/TSmallMorvaneClasses.h says the conventions).

#include "formats/Formats.h"
#include "formats/Notation.h"
#include "phrase/Events.h"
#include "phrase/IntArray.h"
#include "phrase/MidiFileTypes.h"
#include "platform/Component.h"
#include "platform/MidiOut.h"
#include "platform/Timer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class TMidiArrayTimer;
namespace phrase {
class Lookahead;
}

class TMidiArray : public platform::TComponent {
public:
    // Two empty slots (pitches 0, 0; durations 1, 0; velocities 0, 0), no
    // device, and the random source seeded from the clock.
    explicit TMidiArray(platform::TComponent* AOwner);
    // Stops running playbacks and pending timed notes, sends a note-off (no
    // event) for every note that still sounds on the device, as OpenDevice
    // does, then closes the device if one was ever opened.
    ~TMidiArray() override;

    std::string ClassName() const override { return "TMidiArray"; }

    // ---- The phrase. The operations keep the three arrays HighIndex + 1
    // long. These fields are open to the caller, who may break that; every
    // operation then works within the arrays' real length, whatever HighIndex
    // says: on slots 0..Slots() - 1, and never reads or writes beyond them.
    int32_t HighIndex = 0;
    TIntArray Pitches;
    TIntArray Durations; // milliseconds
    TIntArray Velocities;

    // The slots the operations work on: HighIndex + 1, but no more than the
    // shortest array holds, and 0 for a negative HighIndex.
    int32_t Slots() const;

    // ---- Device and playback state.
    platform::MidiOutHandle DeviceHandle = platform::kNullMidiOut;
    bool DeviceOpen = false; // set by the first OpenDevice, whether it succeeded or not
    bool Repeating = false;
    // A playback runs and may carry on; shared by every playback of this
    // component and by the handlers that get it as CarryOnPlaying.
    bool Playing = false;
    // Repeats of a repeating playback (passes = RepeatCount + 1).
    int32_t RepeatCount = 1;
    // Milliseconds ahead of its moment that a playback hands each note's
    // messages to a device that can take them back (the built-in
    // synthesizer, JACK ports), so a late event loop is not heard late.
    // 0 or less: each goes at its tick. The events still fire at the note's
    // moment; anything that changes what must sound (Stop, Playing cleared,
    // a channel, a device, HighIndex, a note sent directly) takes back what
    // was handed over and not yet delivered, and a note-on that could not be
    // taken back gets its note-off.
    int32_t Lookahead = 30;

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

    // ---- Phrase store. A change of length either completes or changes
    // nothing (the three arrays and HighIndex alike).
    // Sets HighIndex (at least 1) and resizes the three arrays; new slots hold
    // 0. Raises EPhraseTooLong for more than TIntArray::kMaxLength slots
    // (NewHigh INT32_MAX) or when the memory cannot be had.
    void SetHigh(int32_t NewHigh);
    // One slot: pitch 0, duration 10, velocity 0 (HighIndex 0). The pitches
    // are zeroed in place first, so a holder sharing them sees them go.
    void Clear();
    // Pitch of a slot; 0 beyond the end or below 0.
    int32_t GetPitch(int32_t Index) const;
    // Appends a note. A last slot with pitch 0 or less is free and is
    // overwritten; a velocity of 0 in slot 0 means the phrase is empty, and
    // the note then goes into slot 0 of a two-slot phrase. A phrase whose
    // HighIndex disagrees with its arrays is first cut to Slots().
    virtual void AddNote(int32_t Pitch, int32_t Duration, int32_t Velocity);

    // Copies a TMidiArray's phrase (only the phrase: its Slots(), at least
    // two) into buffers of this component's own. Raises
    // platform::EConvertError for any other source or none, changing nothing.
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
    // platform::EZeroDivide for Tempo 0, before anything changes. A phrase of
    // no Slots() plays nothing.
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

    // ---- Phrase files. A file name is the system's bytes; how a name is
    // written (a link followed, a FIFO or device written directly, the rare
    // case written in place) is platform::FileWriter's. Saves stream through
    // a bounded buffer into a temporary file that replaces the old one only
    // when complete, so a failed save leaves the previous file whole.
    // "prompt" asks for a name: a save first asks "Do you want to over-write
    // the file?" when the name given exists (No: the dialog follows), then
    // shows the save dialog; a cancelled dialog saves to "prompt", unless a
    // file of that name exists that the user did not agree to replace, when
    // nothing is written. File errors raise platform::EInOutError carrying
    // the name and the system's reason.
    //
    // Dump file ("Morvane Memory Dump", *.tnd): for pitches, durations and
    // velocities in turn, the array's length and then its elements, each a
    // 32-bit little-endian record: 12 * (HighIndex + 2) bytes.
    void SaveToFile(const std::string& FileName);
    // Standard MIDI File ("Standard MIDI File", *.mid): format 0, one tick
    // one millisecond, on a beat chosen from the durations (see
    // theory::ChooseBeat): that beat is the file's quarter note, as its tempo
    // and its division (ticks per quarter) both say, under a time signature
    // of 4/4. It holds what Play(0, 100, 1, 127) sounds, once, whatever
    // Repeating says: a track named after Name ("Phrase" when empty), the
    // time signature, the tempo, the program change of Voice, then each
    // slot's note-on and note-off (release velocity 127) on Channel, pitch
    // held to 0..127, duration at least 5 ms, velocity held to 1..127. A
    // slot of pitch 0 sounds nothing in playback (real devices drop its
    // note-on) and is a rest of its length. Raises
    // platform::EFileFormatError, writing nothing, for a phrase too long for
    // one track (4 GiB).
    void SaveToMidiFile(const std::string& FileName);
    // The same, with the beat, metre, key, program or track name given.
    void SaveToMidiFile(const std::string& FileName, const TMidiFileOptions& Options);
    // The save both of the above share. With a dialog, it offers the formats
    // of Offered in that order (named and filtered as the table of formats,
    // formats/Formats.h, says) and writes the one whose filter the user
    // chose; otherwise it writes Offered's first.
    using TPhraseFileFormat = formats::FormatId;
    void SaveToFileAs(const std::string& FileName, const std::vector<TPhraseFileFormat>& Offered);
    // Scores: MusicXML 4.0 ("MusicXML", *.musicxml) and LilyPond ("LilyPond",
    // *.ly), laid out as formats/Notation.h says, with Options (the dialog's
    // saves take the defaults). "prompt" and errors as above; a phrase longer
    // than formats::kMaxBars bars, or a score of more than
    // formats::kMaxScoreBytes bytes (its size said), raises
    // platform::EFileFormatError and a beat out of range
    // std::invalid_argument, writing nothing.
    void SaveToMusicXmlFile(const std::string& FileName, const formats::NotationOptions& Options = {});
    void SaveToLilyPondFile(const std::string& FileName, const formats::NotationOptions& Options = {});
    // The same scores as bytes, refused as above.
    std::string MusicXmlText(const formats::NotationOptions& Options = {}) const;
    std::string LilyPondText(const formats::NotationOptions& Options = {}) const;

    // Loads a dump file. The three counts must agree, be at least 1 and match
    // the file's size exactly, with no byte after the last record. HighIndex
    // becomes count - 1.
    // "prompt" asks for the name with an open dialog; cancelled, nothing
    // changes.
    // Both loaders read the whole file before they change anything: on any
    // error (platform::EInOutError for the system's, EFileFormatError for a
    // malformed file, naming the file and the problem) the phrase is left
    // exactly as it was. A loaded phrase is held in new arrays of this
    // component's own: one that shared the old ones (AssignTo) keeps them.
    // Nothing the file claims is allocated before the file's size confirms it.
    void LoadFromFile(const std::string& FileName);
    // Loads a Standard MIDI File of format 0 or 1 (running status, any
    // division, SMPTE too, tempo changes applied; meta and system exclusive
    // events skipped). It takes the notes of the lowest-numbered channel that
    // has any, across all tracks, as one line: a note sounds from its note-on
    // to its note-off, cut short by the next note-on; time before, between
    // and after the notes (up to the end of the longest track) becomes rests
    // of pitch 0 and velocity 0. Pitch = note number + 1; durations in whole
    // milliseconds (note boundaries rounded to the nearest, so no drift), up
    // to INT32_MAX; velocity as the note-on gives it. A file with no notes
    // loads as one rest of its length. "prompt" as for LoadFromFile.
    void LoadFromMidiFile(const std::string& FileName);
    // An import that says what it keeps. As above, but of the notes of
    // Options.Track (all tracks for 0) on Options.Channel (the lowest with
    // notes for 0); of notes starting in the same millisecond, only the
    // highest (or lowest) is kept; a rest shorter than 5 ms (the shortest
    // step playback takes) joins the note before it. Returns the counts of
    // what was left out, cut short by a later note and joined, and what the
    // file says of its metre, key, program, track name and tempo. A track
    // beyond the file's, or a track or channel given that holds no notes,
    // raises EFileFormatError (naming the channels and tracks that do). Out
    // of memory raises EPhraseTooLong naming the file.
    // Either way the phrase is left as it was. A cancelled "prompt" returns
    // an empty report.
    TMidiImport LoadFromMidiFile(const std::string& FileName, const TMidiImportOptions& Options);
    // Loads a phrase from In, read front to back, in the format given: a
    // dump as LoadFromFile reads it, a Standard MIDI File as the import
    // above, with Options; the report is empty but for a MIDI file. Raises
    // as those do, and EFileFormatError for a format that holds no phrase.
    TMidiImport LoadFromSource(formats::ByteSource& In, TPhraseFileFormat Format, const TMidiImportOptions& Options);
    // Loads one voice of a score: a file of a format that reads as a score
    // (formats/Formats.h: MusicXML, .musicxml or .xml, compressed .mxl, and a
    // Standard MIDI File, each track and channel a part), by its name's
    // extension. Part and Voice count from 1, as notation programs show
    // them. The phrase becomes the line that voice sounds, as playback would
    // time it: from the score's start to its end, rests of pitch 0 between
    // the notes, tied notes one note, each moment rounded once to the
    // millisecond through the score's tempo map; of a chord only the highest
    // note (or Chord's), and a grace note sounding 50 ms from the start of
    // the note it leads into. A MIDI file keeps its timing as played (no
    // note is put on a grid). Channel and Voice stay as they are. Returns
    // what was left out (the other parts and voices, chord notes, and what
    // the reader itself could not keep) and what the score says of its
    // first tempo, time and key signature and of the part's program and
    // name. A part or voice the score lacks raises EFileFormatError naming
    // the file and what it has; otherwise as LoadFromMidiFile raises, the
    // phrase left as it was. "prompt" asks for the name, offering every
    // format that reads as a score; a cancelled dialog returns an empty
    // report.
    TScoreImport LoadFromScoreFile(const std::string& FileName, int32_t Part = 1, int32_t Voice = 1,
                                   TMidiImportOptions::ChordNote Chord = TMidiImportOptions::ChordNote::Highest);
    // The same from In, read front to back as Format.
    TScoreImport LoadScoreFromSource(formats::ByteSource& In, TPhraseFileFormat Format, int32_t Part, int32_t Voice,
                                     TMidiImportOptions::ChordNote Chord = TMidiImportOptions::ChordNote::Highest);

private:
    friend class TMidiArrayTimer;
    friend class phrase::Lookahead; // counts what it delivered, as Track
    friend class TMidiEnsemble;     // plays its lines from one start, on one output

    // Play, its schedule counted from `start` (a moment on the current
    // clock) rather than from its first note-on's now.
    void PlayFrom(std::optional<platform::Nanos> start, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                  int32_t MaxVelocity);
    // As OpenDevice, onto an output someone else holds open: this component
    // never closes it.
    void ShareDevice(platform::MidiOutHandle device);

    // Sends to DeviceHandle, stamped now or, for a timed note's note-off,
    // with the moment it was due.
    void Send(uint32_t message);
    void SendTo(platform::MidiOutHandle device, uint32_t message, platform::Nanos stamp);
    // Counts a message to the held device in sounding_.
    void Track(platform::MidiOutHandle device, uint32_t message);
    // A playback's message at its tick: taken as sent when the same one was
    // handed over ahead, sent now otherwise.
    void Emit(TMidiArrayTimer& t, platform::MidiOutHandle device, uint32_t message, platform::Nanos stamp);
    // A step for what each running playback handed over ahead
    // (phrase::Lookahead).
    void ForEachLookahead(void (*step)(phrase::Lookahead&));
    // Something that changes what must sound: each playback replans what it
    // handed over ahead (phrase::Lookahead::Replan).
    void Replan();
    // The steps of a playback, shared by Play and its ticks. Each returns
    // false when a handler destroyed the playback (or this component with
    // it), which must then be left alone. StartNote sends the note-on of
    // t.Position and fires OnNoteStart; EndNote sends its note-off and fires
    // OnNoteStop; `sounding` follows the note.
    bool StartNote(TMidiArrayTimer& t, platform::Nanos stamp, bool& sounding);
    bool EndNote(TMidiArrayTimer& t, platform::Nanos stamp, bool& sounding);
    // Moves to the next note, or ends the playback at its last pass
    // (OnPhraseStop, then released): false when it has ended.
    bool NextPosition(TMidiArrayTimer& t);
    // After an error: the sounding note's note-off, and the playback released.
    void EndOnError(TMidiArrayTimer& t, const platform::ComponentWatch& watch, bool sounding, platform::Nanos stamp);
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
    // Sends a note-off (stamped now, no event) for each of them.
    void EndSoundingNotes();
    // Set while NoteTimerExpired calls NoteOff: the moment its tick was due.
    std::optional<platform::Nanos> noteOffDue_;
};
