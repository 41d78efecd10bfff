// Phrase playback: one TMidiArrayTimer per playback, stepping through its own
// copy of the phrase from tick to tick.

#include "phrase/Lookahead.h"
#include "phrase/MidiMessages.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "phrase/TempoScaling.h"
#include "platform/LargeArrays.h"
#include "platform/MidiOut.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

bool WithinCopy(const TMidiArrayTimer& t, int32_t position)
{
    return position >= 0 && static_cast<std::size_t>(position) < t.PlayPitches.size();
}


} // namespace

TMidiArrayTimer::TMidiArrayTimer(platform::TComponent* AOwner) : platform::TTimer(AOwner) {}

TMidiArrayTimer::~TMidiArrayTimer() = default;

void TMidiArray::Emit(TMidiArrayTimer& t, platform::MidiOutHandle device, uint32_t message, platform::Nanos stamp)
{
    if (t.lookahead_ && t.lookahead_->Take(device, message, stamp)) {
        Track(device, message);
        return;
    }
    SendTo(device, message, stamp);
}

void TMidiArray::ForEachLookahead(void (*step)(phrase::Lookahead&))
{
    for (platform::TTimer* timer : timers_)
        if (auto* t = dynamic_cast<TMidiArrayTimer*>(timer); t != nullptr && t->lookahead_)
            step(*t->lookahead_);
}

void TMidiArray::Replan()
{
    ForEachLookahead([](phrase::Lookahead& l) { l.Replan(); });
}

void TMidiArray::Play(int32_t Semitones, int32_t Tempo, int32_t MinVelocity, int32_t MaxVelocity)
{
    PlayFrom(std::nullopt, Semitones, Tempo, MinVelocity, MaxVelocity);
}

void TMidiArray::PlayFrom(std::optional<platform::Nanos> from, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                          int32_t MaxVelocity)
{
    // The copy is made before anything else changes, so a zero tempo leaves
    // Playing as it was and no timer behind.
    auto made = std::make_unique<TMidiArrayTimer>(nullptr);
    TMidiArrayTimer& t = *made;
    t.SetEnabled(false);
    // Copied, then adjusted in place: plain loops over plain arrays, which
    // the compiler vectorises. A phrase with no slots (a HighIndex written
    // below 0 by hand) has nothing to play.
    const int32_t count = Slots();
    if (count == 0)
        return;
    for (auto [copy, from] : {std::pair{&t.PlayPitches, &Pitches}, {&t.PlayDurations, &Durations},
                              {&t.PlayVelocities, &Velocities}}) {
        copy->reserve(static_cast<std::size_t>(count));
        platform::PreferHugePages(copy->data(), static_cast<std::size_t>(count) * sizeof(int32_t));
        copy->assign(from->Data(), from->Data() + count);
    }
    phrase::ScaleDurations(t.PlayDurations.data(), count, Tempo); // raises for Tempo 0
    for (int32_t& pitch : t.PlayPitches) {
        pitch = static_cast<int32_t>(static_cast<uint32_t>(pitch) + static_cast<uint32_t>(Semitones));
        pitch = pitch < 0 ? 0 : pitch;
        pitch = pitch > 127 ? 127 : pitch;
    }
    for (int32_t& velocity : t.PlayVelocities) {
        velocity = velocity < MinVelocity ? MinVelocity : velocity;
        velocity = velocity > MaxVelocity ? MaxVelocity : velocity;
    }
    t.PlayChannel = channel_;
    t.PlayDevice = DeviceHandle;
    t.PlayRepeating = Repeating;
    t.PlayRepeatCount = static_cast<uint32_t>(RepeatCount);
    t.SetInterval(static_cast<uint32_t>(t.PlayDurations[0]));
    t.SetOnTimer([this](TObject* Sender) { PlayTimerTick(Sender); });

    Playing = true;
    Adopt(&t);
    made.release(); // the component owns it now
    // Handlers may destroy the component, and with it this timer; the step
    // then touches nothing more.
    const platform::ComponentWatch watch(t);
    bool sounding = false;
    try {
        if (OnPhraseStart) {
            OnPhraseStart(this);
            if (watch.Gone())
                return;
        }
        // The first note goes wherever the component points now, so a handler
        // above may have moved it; the rest of the playback follows it there,
        // or the first note would be turned off on another channel and hang.
        t.PlayChannel = channel_;
        t.PlayDevice = DeviceHandle;
        // The schedule counts from this note-on: a handler that takes its
        // time below shortens the first note instead of delaying the rest.
        const platform::Nanos start = from.value_or(platform::ClockService::Current().Now());
        if (!StartNote(t, start, sounding))
            return;
        t.EnableFrom(start);
        phrase::Lookahead::Arm(*this, t, start + std::chrono::milliseconds(t.Interval()));
    } catch (...) {
        EndOnError(t, watch, sounding, noteOffDue_.value_or(platform::ClockService::Current().Now()));
        throw;
    }
}

void TMidiArray::Stop()
{
    Playing = false;
    Replan();
}

void TMidiArray::PlayTimerTick(TObject* Sender)
{
    auto* timer = dynamic_cast<TMidiArrayTimer*>(Sender);
    if (timer == nullptr)
        return;
    TMidiArrayTimer& t = *timer;
    // Handlers may destroy the component, and with it this timer; the step
    // then touches nothing more.
    const platform::ComponentWatch watch(t);
    // Disabled for the whole tick, so a handler running a nested event loop
    // cannot start a nested tick of this playback.
    t.SetEnabled(false);
    // Every message of the tick is stamped with the moment it was due, so a
    // late tick is heard on the schedule wherever the device can still make
    // it.
    const platform::Nanos due = t.Due();
    bool sounding = WithinCopy(t, t.Position);
    if (t.lookahead_)
        t.lookahead_->TickStarts();
    try {
        if (sounding && !EndNote(t, due, sounding))
            return;
        // Left empty by Play: the tick passes the component as Sender, so
        // CheckCarryOn there would never touch Playing.
        if (t.ValidatePerformance) {
            t.ValidatePerformance(this, 0, 0, Playing);
            if (watch.Gone())
                return;
        }
        if (!Playing) {
            Release(&t);
            return;
        }
        if (!NextPosition(t))
            return;
        if (WithinCopy(t, t.Position)) {
            if (!StartNote(t, due, sounding))
                return;
            t.SetInterval(static_cast<uint32_t>(t.PlayDurations[static_cast<std::size_t>(t.Position)]));
        }
        t.SetEnabled(true);
        if (t.lookahead_)
            t.lookahead_->TickEnds();
        phrase::Lookahead::Arm(*this, t, due + std::chrono::milliseconds(t.Interval()));
    } catch (...) {
        // The error goes on to the timer's dispatch and its report; this
        // playback ends here rather than halting with its note held.
        EndOnError(t, watch, sounding, due);
        throw;
    }
}

bool TMidiArray::StartNote(TMidiArrayTimer& t, platform::Nanos stamp, bool& sounding)
{
    const platform::ComponentWatch watch(t);
    const auto p = static_cast<std::size_t>(t.Position);
    Emit(t, t.PlayDevice, phrase::NoteOnMessage(t.PlayChannel, t.PlayPitches[p], t.PlayVelocities[p]), stamp);
    sounding = true;
    if (OnNoteStart) {
        OnNoteStart(this, t.PlayPitches[p], t.Position, Playing);
        if (watch.Gone())
            return false;
    }
    return true;
}

bool TMidiArray::EndNote(TMidiArrayTimer& t, platform::Nanos stamp, bool& sounding)
{
    const platform::ComponentWatch watch(t);
    // Note-offs follow the device the component has now; a device opened
    // since Play would otherwise never hear them.
    Emit(t, DeviceHandle, phrase::NoteOffMessage(t.PlayChannel, t.PlayPitches[static_cast<std::size_t>(t.Position)]),
         stamp);
    sounding = false;
    if (OnNoteStop) {
        OnNoteStop(this);
        if (watch.Gone())
            return false;
    }
    return true;
}

bool TMidiArray::NextPosition(TMidiArrayTimer& t)
{
    if (t.Position == HighIndex) {
        t.Position = 0;
        if (t.PlayRepeatCount == 0)
            t.PlayRepeating = false;
        if (t.PlayRepeating)
            --t.PlayRepeatCount;
        t.Finished = !t.PlayRepeating;
        if (t.Finished) {
            Playing = false;
            const platform::ComponentWatch watch(t);
            if (OnPhraseStop) {
                OnPhraseStop(this);
                if (watch.Gone())
                    return false;
            }
            Release(&t);
            return false;
        }
    } else if (t.Position < std::numeric_limits<int32_t>::max()) {
        // Past the copy the count only waits for HighIndex to be raised
        // to meet it, and no phrase is that long: stop, never overflow.
        ++t.Position;
    }
    return true;
}

void TMidiArray::EndOnError(TMidiArrayTimer& t, const platform::ComponentWatch& watch, bool sounding,
                            platform::Nanos stamp)
{
    if (watch.Gone())
        return;
    if (sounding)
        SendTo(DeviceHandle, phrase::NoteOffMessage(t.PlayChannel, t.PlayPitches[static_cast<std::size_t>(t.Position)]),
               stamp);
    Release(&t);
}

void TMidiArray::CheckCarryOn(TObject* Sender, int32_t, int32_t, bool& CarryOnPlaying)
{
    if (dynamic_cast<TMidiArrayTimer*>(Sender) != nullptr)
        CarryOnPlaying = Playing;
}
