// Construction, destruction, sizing, appending and copying of the phrase.

#include "phrase/TSmallMorvaneClasses.h"

#include "phrase/MidiMessages.h"
#include "platform/Random.h"

#include <algorithm>

void TIntArray::SetLength(int32_t length)
{
    const auto size = static_cast<std::size_t>(length < 0 ? 0 : length);
    if (buffer_ && buffer_.use_count() > 1) {
        // Another holder keeps the old buffer; this one resizes a copy.
        const std::size_t kept = std::min(size, buffer_->size());
        auto copy = std::make_shared<std::vector<int32_t>>(buffer_->begin(), buffer_->begin() + static_cast<std::ptrdiff_t>(kept));
        buffer_ = std::move(copy);
    } else if (!buffer_) {
        buffer_ = std::make_shared<std::vector<int32_t>>();
    }
    buffer_->resize(size, 0);
}

TMidiArray::TMidiArray(platform::TComponent* AOwner) : platform::TComponent(AOwner)
{
    SetHigh(1);
    Pitches[0] = 0;
    Durations[0] = 1;
    Repeating = false;
    RepeatCount = 1;
    platform::RandomService::Current().SeedFromClock();
    DeviceOpen = false;
}

TMidiArray::~TMidiArray()
{
    // Timers belong to nobody, so they would outlive us and tick into a
    // destroyed component; end them here, releasing whatever they sound.
    while (!timers_.empty()) {
        platform::TTimer* timer = *timers_.begin();
        timers_.erase(timers_.begin());
        if (auto* playback = dynamic_cast<TMidiArrayTimer*>(timer)) {
            const auto position = static_cast<std::size_t>(playback->Position);
            if (!playback->Finished && position < playback->PlayPitches.size())
                Send(phrase::NoteOffMessage(playback->PlayChannel, playback->PlayPitches[position]));
        } else if (timer->Interval() != 0) {
            // A timed note of length 0 was never meant to end.
            Send(phrase::NoteOffMessage(channel_, timer->Tag));
        }
        delete timer;
    }
    if (DeviceOpen)
        platform::MidiOutClose(DeviceHandle);
}

void TMidiArray::Release(platform::TTimer* timer)
{
    timers_.erase(timer);
    delete timer;
}

void TMidiArray::SetChannel(int32_t value)
{
    channel_ = value;
    if (channel_ > 15)
        channel_ = 15;
    if (channel_ < 0)
        channel_ = 0;
}

void TMidiArray::SetHigh(int32_t NewHigh)
{
    HighIndex = NewHigh < 1 ? 1 : NewHigh;
    Pitches.SetLength(HighIndex + 1);
    Durations.SetLength(HighIndex + 1);
    Velocities.SetLength(HighIndex + 1);
}

void TMidiArray::Clear()
{
    // Zeroed in place first: a holder sharing the pitches sees them go.
    for (int32_t i = 0; i <= HighIndex; ++i)
        Pitches[i] = 0;
    HighIndex = 0;
    Pitches.SetLength(1);
    Durations.SetLength(1);
    Durations[0] = 10;
    Velocities.SetLength(1);
    Velocities[0] = 0;
}

int32_t TMidiArray::GetPitch(int32_t Index) const
{
    if (Index > HighIndex || Index < 0)
        return 0;
    return Pitches[Index];
}

void TMidiArray::AddNote(int32_t Pitch, int32_t Duration, int32_t Velocity)
{
    while (Pitches[HighIndex] > 0)
        SetHigh(HighIndex + 1);
    const int32_t target = Velocities[0] == 0 ? 0 : HighIndex;
    Pitches[target] = Pitch;
    Durations[target] = Duration;
    Velocities[target] = Velocity;
    if (target == 0)
        SetHigh(1);
}

void TMidiArray::Assign(platform::TPersistent* Source)
{
    auto* source = dynamic_cast<TMidiArray*>(Source);
    if (source == nullptr) {
        platform::TComponent::Assign(Source);
        return;
    }
    SetHigh(source->HighIndex);
    for (int32_t i = 0; i <= HighIndex; ++i) {
        // A one-slot source has no slot 1 to read: ours becomes empty.
        const bool inSource = i <= source->HighIndex;
        Pitches[i] = inSource ? source->Pitches[i] : 0;
        Durations[i] = inSource ? source->Durations[i] : 0;
        Velocities[i] = inSource ? source->Velocities[i] : 0;
    }
}

void TMidiArray::AssignTo(platform::TPersistent* Dest)
{
    auto* dest = dynamic_cast<TMidiArray*>(Dest);
    if (dest == nullptr) {
        platform::TComponent::AssignTo(Dest);
        return;
    }
    dest->Pitches = Pitches;
    dest->Durations = Durations;
    dest->Velocities = Velocities;
    dest->HighIndex = HighIndex;
}
