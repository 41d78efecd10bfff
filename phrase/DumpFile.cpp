// The phrase dump file: for each of pitches, durations and velocities, its
// length and then its elements, every one a 32-bit little-endian record.

#include "phrase/TSmallMorvaneClasses.h"

#include "platform/FileIO.h"
#include "platform/Prompts.h"

#include <vector>

namespace {

const char* const kPromptName = "prompt";

void PutRecord(std::vector<unsigned char>& out, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(bits >> shift));
}

void PutArray(std::vector<unsigned char>& out, const TIntArray& array)
{
    PutRecord(out, array.Length());
    for (int32_t i = 0; i < array.Length(); ++i)
        PutRecord(out, array[i]);
}

} // namespace

void TMidiArray::SaveToFile(const std::string& FileName)
{
    platform::Prompts& prompts = platform::PromptService::Current();
    std::string name = FileName;
    // Whether the user agreed to replace an existing file named "prompt".
    bool promptFileAgreed = false;
    if (platform::FileExists(name)) {
        const bool yes = prompts.Confirm("Do you want to over-write the file?");
        if (!yes)
            name = kPromptName;
        else if (name == kPromptName)
            promptFileAgreed = true;
    }
    if (name == kPromptName) {
        const platform::SaveDialogSetup setup{"Morvane Memory Dump|*.tnd", "tnd", true};
        if (auto chosen = prompts.SaveFileName(setup)) {
            name = *chosen; // the dialog asked before replacing it
        } else if (platform::FileExists(name) && !promptFileAgreed) {
            // Cancelled, and "prompt" holds something nobody agreed to lose.
            return;
        }
    }

    std::vector<unsigned char> records;
    // Counted from the arrays, not HighIndex, which a caller may have changed.
    std::size_t values = 3;
    for (const TIntArray* array : {&Pitches, &Durations, &Velocities})
        values += static_cast<std::size_t>(array->Length());
    records.reserve(4 * values);
    PutArray(records, Pitches);
    PutArray(records, Durations);
    PutArray(records, Velocities);
    platform::WriteFileReplacing(name, records.data(), records.size());
}
