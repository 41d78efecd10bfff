#pragma once
// Shared test scaffolding: a virtual clock, recording MIDI devices and a
// captured error report, installed for one test and removed after it.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/Clock.h"
#include "platform/ErrorReport.h"
#include "platform/MidiRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// from, from + step, ... up to and including to (step may be negative).
inline std::vector<int32_t> Range(int32_t from, int32_t to, int32_t step = 1)
{
    std::vector<int32_t> out;
    for (int32_t v = from; step > 0 ? v <= to : v >= to; v += step)
        out.push_back(v);
    return out;
}

// A whole phrase by value, for comparisons.

struct Phrase {
    std::vector<int32_t> pitches, durations, velocities;
    friend bool operator==(const Phrase&, const Phrase&) = default;
    friend void PrintTo(const Phrase& p, std::ostream* os)
    {
        *os << ::testing::PrintToString(p.pitches) << " " << ::testing::PrintToString(p.durations) << " "
            << ::testing::PrintToString(p.velocities);
    }
};

inline std::vector<int32_t> Values(const TIntArray& a)
{
    return std::vector<int32_t>(a.Data(), a.Data() + a.Length());
}

inline Phrase Of(const TMidiArray& m)
{
    return {Values(m.Pitches), Values(m.Durations), Values(m.Velocities)};
}

// The demo window's starting phrase: pitches 40..90, durations 150..650,
// velocities 75..125.
inline void FillDemo(TMidiArray& m)
{
    for (int32_t p = 40; p <= 90; ++p)
        m.AddNote(p, 10 * p - 250, p + 35);
}

class VirtualWorld : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    platform::RecordingMidiDevices devices{3};
    std::vector<std::string> reported;

    // Device 0 of the recording table.
    platform::MidiRecorder& device() { return devices.Device(0); }

    // Every message device 0 received, as bytes.
    std::vector<Bytes> sent()
    {
        std::vector<Bytes> out;
        for (const auto& m : device().Messages())
            out.push_back(m.bytes);
        return out;
    }

private:
    platform::ClockService::Scope clockScope_{clock};
    platform::MidiDeviceService::Scope devicesScope_{devices};
    platform::FunctionErrorReport report_{[this](const std::string& m) { reported.push_back(m); }};
    platform::ErrorReportService::Scope reportScope_{report_};
};

} // namespace testing_support
