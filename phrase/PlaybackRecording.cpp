#include "phrase/PlaybackRecording.h"

#include "platform/Random.h"

TPlaybackRecording RecordPlayback(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                                  int32_t MaxVelocity, platform::Nanos Limit)
{
    platform::VirtualClock clock;
    platform::RecordingMidiDevices devices;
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
    recording.Messages = devices.Device(0).Messages();
    return recording;
}
