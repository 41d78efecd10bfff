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

// A copy of the phrase, its arrays shared, not copied: Play only reads
// them, and takes a copy of its own.
void Share(const TMidiArray& from, TMidiArray& to)
{
    to.HighIndex = from.HighIndex;
    to.Pitches = from.Pitches;
    to.Durations = from.Durations;
    to.Velocities = from.Velocities;
    to.SetChannel(from.Channel());
}

// `play` makes a copy on device 0, plays it and keeps it until it returns
// (its end ends a playback still running, with the note-off of its
// sounding note, at Limit), given the virtual clock to run.
template <class Play> TPlaybackRecording Replay(platform::Nanos Limit, platform::MidiDevices& devices, Play play)
{
    platform::VirtualClock clock;
    // The copy's constructor seeds its random source from the clock; it must
    // not be the process's, which a caller may have seeded to repeat a result.
    platform::ScriptedRandom unused;
    const platform::ClockService::Scope clockScope(clock);
    const platform::MidiDeviceService::Scope devicesScope(devices);
    const platform::RandomService::Scope randomScope(unused);

    TPlaybackRecording recording;
    play([&] {
        recording.Complete = clock.RunUntilIdle(Limit);
        if (!recording.Complete)
            clock.AdvanceTo(Limit);
        recording.Length = clock.Now();
    });
    return recording;
}

TPlaybackRecording Replay(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                          int32_t MaxVelocity, platform::Nanos Limit, platform::MidiDevices& devices)
{
    return Replay(Limit, devices, [&](const auto& run) {
        TMidiArray copy(nullptr);
        Share(Phrase, copy);
        copy.Repeating = Phrase.Repeating;
        copy.RepeatCount = Phrase.RepeatCount;
        copy.OpenDevice(0);
        copy.Play(Semitones, Tempo, MinVelocity, MaxVelocity);
        run();
    });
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

TPlaybackRecording RecordPlayback(const TMidiEnsemble& Ensemble, int32_t Semitones, int32_t Tempo,
                                  int32_t MinVelocity, int32_t MaxVelocity, platform::Nanos Limit)
{
    platform::RecordingMidiDevices devices;
    TPlaybackRecording recording = Replay(Limit, devices, [&](const auto& run) {
        TMidiEnsemble copy(nullptr);
        for (int32_t i = 0; i < Ensemble.LineCount(); ++i) {
            TMidiArray& line = copy.AddLine();
            Share(Ensemble.Line(i), line);
            line.SetVoice(Ensemble.Line(i).Voice());
        }
        copy.Repeating = Ensemble.Repeating;
        copy.RepeatCount = Ensemble.RepeatCount;
        copy.OpenDevice(0);
        copy.Play(Semitones, Tempo, MinVelocity, MaxVelocity);
        run();
    });
    recording.Messages = devices.Device(0).Messages();
    return recording;
}
