// The device, the program change, and single notes (timed or not).

#include "phrase/MidiMessages.h"
#include "phrase/TSmallMorvaneClasses.h"

void TMidiArray::Send(uint32_t message) const { platform::MidiOutShortMsg(DeviceHandle, message); }

void TMidiArray::OpenDevice(int32_t DeviceID)
{
    platform::MidiOutClose(DeviceHandle);
    DeviceHandle = platform::MidiOutOpen(DeviceID);
    DeviceOpen = true;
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
    if (FireNoteStop())
        Send(phrase::NoteOffMessage(channel_, Pitch));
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
    // Freed whether or not the note-off raised; the error goes on to the
    // timer's dispatch and from there to the error report. A handler that
    // destroyed this component has freed the timer with it.
    const platform::ComponentWatch self(*this);
    const platform::ComponentWatch watch(*timer);
    const auto release = [&] {
        if (!self.Gone() && !watch.Gone())
            Release(timer);
    };
    try {
        NoteOff(timer->Tag);
    } catch (...) {
        release();
        throw;
    }
    release();
}
