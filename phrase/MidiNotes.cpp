// The device, the program change, and single notes (timed or not).

#include "phrase/Lookahead.h"
#include "phrase/MidiMessages.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "platform/MidiOut.h"

#include <utility>

void TMidiArray::Send(uint32_t message)
{
    const platform::Nanos stamp = noteOffDue_.value_or(platform::ClockService::Current().Now());
    // What a ticking playback handed over ahead comes after this message,
    // as it would have come after it at the tick.
    Replan();
    SendTo(DeviceHandle, message, stamp);
}

void TMidiArray::SendTo(platform::MidiOutHandle device, uint32_t message, platform::Nanos stamp)
{
    platform::MidiOutShortMsg(device, message, stamp);
    Track(device, message);
}

void TMidiArray::Track(platform::MidiOutHandle device, uint32_t message)
{
    if (device != DeviceHandle)
        return;
    // What sounds on the held device, so OpenDevice can end it.
    const auto m = platform::ShortMessage::Unpack(message);
    const auto key = static_cast<uint16_t>(m.Channel() << 8 | m.data1);
    if (m.IsNoteOn()) {
        ++sounding_[key];
    } else if (m.IsNoteOff()) {
        const auto it = sounding_.find(key);
        if (it != sounding_.end() && --it->second == 0)
            sounding_.erase(it);
    }
}

void TMidiArray::EndSoundingNotes()
{
    const auto sounding = std::exchange(sounding_, {});
    const platform::Nanos now = platform::ClockService::Current().Now();
    for (const auto& [key, count] : sounding) {
        const uint32_t noteOff =
            platform::ShortMessage{static_cast<uint8_t>(0x80 | key >> 8), static_cast<uint8_t>(key), 127}.Packed();
        for (int32_t i = 0; i < count; ++i)
            platform::MidiOutShortMsg(DeviceHandle, noteOff, now);
    }
}

void TMidiArray::OpenDevice(int32_t DeviceID)
{
    // A device left behind keeps sounding what it was told to: end it first,
    // with whatever playbacks handed over ahead to it.
    ForEachLookahead([](phrase::Lookahead& l) { l.Revoke(true); });
    EndSoundingNotes();
    platform::MidiOutClose(DeviceHandle);
    DeviceHandle = platform::MidiOutOpen(DeviceID);
    DeviceOpen = true;
    ForEachLookahead([](phrase::Lookahead& l) { l.Requeue(); });
}

void TMidiArray::ShareDevice(platform::MidiOutHandle device)
{
    ForEachLookahead([](phrase::Lookahead& l) { l.Revoke(true); });
    EndSoundingNotes();
    if (DeviceOpen)
        platform::MidiOutClose(DeviceHandle);
    DeviceHandle = device;
    DeviceOpen = false;
    ForEachLookahead([](phrase::Lookahead& l) { l.Requeue(); });
}

void TMidiArray::SetVoice(int32_t value)
{
    voice_ = value;
    if (voice_ < 0)
        voice_ = 0;
    if (voice_ > 127)
        voice_ = 127;
    Send(phrase::ProgramChangeMessage(channel_, voice_));
}

bool TMidiArray::FireNoteStart(int32_t Pitch)
{
    if (!OnNoteStart)
        return true;
    const platform::ComponentWatch self(*this);
    bool carryOn = true; // the handler may write it; nobody reads it back
    OnNoteStart(this, Pitch, 0, carryOn);
    return !self.Gone();
}

bool TMidiArray::FireNoteStop()
{
    if (!OnNoteStop)
        return true;
    const platform::ComponentWatch self(*this);
    OnNoteStop(this);
    return !self.Gone();
}

void TMidiArray::NoteOn(int32_t Pitch, int32_t Velocity)
{
    if (FireNoteStart(Pitch))
        Send(phrase::NoteOnMessage(channel_, Pitch, Velocity));
}

void TMidiArray::NoteOff(int32_t Pitch)
{
    // A timed note's note-off keeps the moment it was due; whatever the
    // handler sends meanwhile is stamped as it happens.
    const auto due = std::exchange(noteOffDue_, std::nullopt);
    if (!FireNoteStop())
        return;
    noteOffDue_ = due;
    Send(phrase::NoteOffMessage(channel_, Pitch));
    noteOffDue_.reset();
}

void TMidiArray::PlayNote(int32_t Pitch, int32_t Duration, int32_t Velocity)
{
    const platform::ComponentWatch self(*this); // a handler may destroy us
    NoteOn(Pitch, Velocity);
    if (!self.Gone())
        StartNoteTimer(Pitch, Duration);
}

void TMidiArray::StartNoteTimer(int32_t Pitch, int32_t Duration)
{
    auto* timer = new platform::TTimer(nullptr);
    Adopt(timer);
    timer->SetEnabled(false);
    timer->Tag = Pitch;
    timer->SetInterval(static_cast<uint32_t>(Duration)); // -1 is 4294967295 ms
    timer->SetOnTimer([this](TObject* Sender) { NoteTimerExpired(Sender); });
    timer->SetEnabled(true);
}

void TMidiArray::NoteTimerExpired(TObject* Sender)
{
    auto* timer = dynamic_cast<platform::TTimer*>(Sender);
    if (timer == nullptr)
        return;
    // Its one and only tick: nothing the handler does (a nested event loop,
    // a re-enabled timer) may bring it back.
    timer->SetEnabled(false);
    // Freed whether or not the note-off raised; the error goes on to the
    // timer's dispatch and from there to the error report. A handler that
    // destroyed this component has freed the timer with it.
    const platform::ComponentWatch self(*this);
    const platform::ComponentWatch watch(*timer);
    const auto done = [&] {
        if (self.Gone())
            return;
        noteOffDue_.reset();
        if (!watch.Gone())
            Release(timer);
    };
    noteOffDue_ = timer->Due();
    try {
        NoteOff(timer->Tag);
    } catch (...) {
        done();
        throw;
    }
    done();
}
