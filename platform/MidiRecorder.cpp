#include "platform/MidiRecorder.h"

#include <algorithm>

namespace platform {
namespace {

class RecordingPort final : public MidiPort {
public:
    explicit RecordingPort(std::shared_ptr<MidiRecorder::Log> log) : log_(std::move(log)), port_(++log_->opens) {}
    ~RecordingPort() override { ++log_->closes; }

    void Send(const uint8_t* bytes, std::size_t length, Nanos stamp) override
    {
        log_->messages.push_back(
            {ClockService::Current().Now(), stamp, std::vector<uint8_t>(bytes, bytes + length), port_});
    }

    uint64_t SendAhead(const uint8_t* bytes, std::size_t length, Nanos stamp) override
    {
        if (!log_->ahead)
            return 0;
        const uint64_t ticket = ++log_->tickets;
        log_->messages.push_back(
            {ClockService::Current().Now(), stamp, std::vector<uint8_t>(bytes, bytes + length), port_, ticket});
        return ticket;
    }

    bool QueuesAhead() override { return log_->ahead; }

    bool Revoke(uint64_t ticket) override
    {
        auto& got = log_->messages;
        const auto it = std::find_if(got.begin(), got.end(), [&](const RecordedMidi& m) { return m.ticket == ticket; });
        if (ticket == 0 || it == got.end() || ClockService::Current().Now() >= it->stamp + log_->latency)
            return false;
        log_->revoked.push_back(*it);
        got.erase(it);
        return true;
    }

private:
    std::shared_ptr<MidiRecorder::Log> log_;
    int port_;
};

} // namespace

std::unique_ptr<MidiPort> MidiRecorder::OpenPort() { return std::make_unique<RecordingPort>(log_); }

std::vector<MidiDeviceInfo> RecordingMidiDevices::List()
{
    std::vector<MidiDeviceInfo> list;
    for (std::size_t i = 0; i < recorders_.size(); ++i)
        list.push_back({static_cast<int32_t>(i), "Recorder " + std::to_string(i)});
    return list;
}

std::unique_ptr<MidiPort> RecordingMidiDevices::Open(int32_t number)
{
    if (number < 0 || static_cast<std::size_t>(number) >= recorders_.size())
        return nullptr;
    return recorders_[static_cast<std::size_t>(number)].OpenPort();
}

} // namespace platform
