#include "phrase/PlaybackRecording.h"

#include "platform/Random.h"

namespace {

// Device 0 hands each message on, keeping none.
class SinkDevices final : public platform::MidiDevices {
public:
    explicit SinkDevices(const TPlaybackSink& sink) : sink_(sink) {}
    std::vector<platform::MidiDeviceInfo> List() override { return {{0, "Sink"}}; }
    std::unique_ptr<platform::MidiPort> Open(int32_t number) override
    {
        return number == 0 ? std::make_unique<Port>(sink_) : nullptr;
    }

private:
    class Port final : public platform::MidiPort {
    public:
        explicit Port(const TPlaybackSink& sink) : sink_(sink) {}
        void Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override
        {
            sink_(stamp, bytes, length);
        }

    private:
        const TPlaybackSink& sink_;
    };
    const TPlaybackSink& sink_;
};

TPlaybackRecording Replay(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                          int32_t MaxVelocity, platform::Nanos Limit, platform::MidiDevices& devices)
{
    platform::VirtualClock clock;
    // The copy's constructor seeds its random source from the clock; it must
    // not be the process's, which a caller may have seeded to repeat a result.
    platform::ScriptedRandom unused;
    const platform::ClockService::Scope clockScope(clock);
    const platform::MidiDeviceService::Scope devicesScope(devices);
    const platform::RandomService::Scope randomScope(unused);

    TPlaybackRecording recording;
    {
        TMidiArray copy(nullptr);
        // Shared, not copied: Play only reads them, and takes a copy of its own.
        copy.HighIndex = Phrase.HighIndex;
        copy.Pitches = Phrase.Pitches;
        copy.Durations = Phrase.Durations;
        copy.Velocities = Phrase.Velocities;
        copy.SetChannel(Phrase.Channel());
        copy.Repeating = Phrase.Repeating;
        copy.RepeatCount = Phrase.RepeatCount;
        copy.OpenDevice(0);
        copy.Play(Semitones, Tempo, MinVelocity, MaxVelocity);
        recording.Complete = clock.RunUntilIdle(Limit);
        if (!recording.Complete)
            clock.AdvanceTo(Limit);
        recording.Length = clock.Now();
        // Destroying the copy ends a playback still running, with the
        // note-off of its sounding note, at Limit.
    }
    return recording;
}

} // namespace

TPlaybackRecording RecordPlayback(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                                  int32_t MaxVelocity, platform::Nanos Limit)
{
    platform::RecordingMidiDevices devices;
    TPlaybackRecording recording = Replay(Phrase, Semitones, Tempo, MinVelocity, MaxVelocity, Limit, devices);
    recording.Messages = devices.Device(0).Messages();
    return recording;
}

TPlaybackRecording FollowPlayback(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                                  int32_t MaxVelocity, const TPlaybackSink& Sink, platform::Nanos Limit)
{
    SinkDevices devices(Sink);
    return Replay(Phrase, Semitones, Tempo, MinVelocity, MaxVelocity, Limit, devices);
}
