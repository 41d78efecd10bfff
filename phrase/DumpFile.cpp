// The phrase dump file: for each of pitches, durations and velocities, its
// length and then its elements, every one a 32-bit little-endian record.

#include "phrase/PhraseFiles.h"

#include "platform/FileIO.h"

#include <bit>

namespace phrase {
namespace {

constexpr std::size_t kRecord = 4;

uint32_t ToLittleEndian(uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return v;
    return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
}

void PutRecords(platform::FileWriter& out, const int32_t* values, std::size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0)
            out.Write(values, count * kRecord); // the records are the array's own bytes
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const uint32_t record = ToLittleEndian(static_cast<uint32_t>(values[i]));
            out.Write(&record, kRecord);
        }
    }
}

int32_t RecordAt(const platform::FileReader& file, uint64_t offset)
{
    uint32_t record = 0;
    file.ReadAt(offset, &record, kRecord);
    return static_cast<int32_t>(ToLittleEndian(record));
}

} // namespace

void SaveDump(const TMidiArray& m, const std::string& name)
{
    platform::FileWriter out(name);
    // Each array with its own length, as the format counts them.
    for (const TIntArray* array : {&m.Pitches, &m.Durations, &m.Velocities}) {
        const int32_t count = array->Length();
        PutRecords(out, &count, 1);
        PutRecords(out, array->Data(), static_cast<std::size_t>(array->Length()));
    }
    out.Commit();
}

LoadedPhrase LoadDump(const std::string& name)
{
    const platform::FileReader file(name);
    const uint64_t size = file.Size();
    if (size < kRecord)
        FailLoad(name, size == 0 ? "the file is empty"
                                 : "the file is too short to hold a count (" + std::to_string(size) + " bytes)");
    const int32_t count = RecordAt(file, 0);
    if (count < 1)
        FailLoad(name, "the count of pitches is " + std::to_string(count) + "; a phrase has at least one slot");

    // Every claim is checked against the size before anything is allocated.
    const auto n = static_cast<uint64_t>(count);
    const uint64_t arrayBytes = kRecord + kRecord * n; // a count and its records
    const char* const arrays[] = {"pitches", "durations", "velocities"};
    for (uint64_t a = 1; a < 3; ++a) {
        if (a * arrayBytes + kRecord > size)
            FailLoad(name, "the file holds " + std::to_string(size) + " bytes, too few for the " +
                               std::to_string(count) + " slots its first count claims");
        const int32_t other = RecordAt(file, a * arrayBytes);
        if (other != count)
            FailLoad(name, "the counts disagree: " + std::to_string(count) + " pitches, " + std::to_string(other) +
                               " " + arrays[a]);
    }
    const uint64_t expected = 3 * arrayBytes;
    if (size < expected)
        FailLoad(name, "the file is truncated: " + std::to_string(size) + " bytes, where its counts need " +
                           std::to_string(expected));
    if (size > expected)
        FailLoad(name, std::to_string(size - expected) + " bytes follow the last record (the counts need " +
                           std::to_string(expected) + ")");

    LoadedPhrase loaded;
    TIntArray* targets[] = {&loaded.pitches, &loaded.durations, &loaded.velocities};
    for (uint64_t a = 0; a < 3; ++a) {
        TIntArray& array = *targets[a];
        array.SetLength(count);
        file.ReadAt(a * arrayBytes + kRecord, array.Data(), n * kRecord);
        if constexpr (std::endian::native != std::endian::little) {
            for (int32_t i = 0; i < count; ++i)
                array[i] = static_cast<int32_t>(ToLittleEndian(static_cast<uint32_t>(array[i])));
        }
    }
    return loaded;
}

} // namespace phrase
