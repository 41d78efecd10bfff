// Loads that run out of memory part way: the documented error, and the
// phrase as it was. Each runs in a child process whose address space is held
// to a little more than it uses, so that the system, not a stand-in, refuses.

#include "FileFixtures.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>

using namespace testing_support;

// Under AddressSanitizer an allocation that fails must come back empty, as
// it does without the sanitizer, rather than end the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Holds this process's address space to what it uses now plus `headroom`.
void LimitAddressSpace(rlim_t headroom)
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{used + headroom, used + headroom};
    setrlimit(RLIMIT_AS, &limit);
}

class LoadMemoryTest : public FolderTest {
protected:
    // 4 * 10^6 notes back to back: 48 MB as a dump and in memory, some 30 MB
    // as a MIDI file.
    static constexpr int32_t kNotes = 4'000'000;

    void SetUp() override
    {
        // Large blocks each mapped of their own and given back when freed:
        // the C library would otherwise keep the phrases made and loaded here
        // for reuse, and a child's loads would find room beyond its limit.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
        FolderTest::SetUp();
        TMidiArray big(nullptr);
        big.SetHigh(kNotes - 1);
        for (int32_t i = 0; i < kNotes; ++i) {
            big.Pitches[i] = 40 + i % 50;
            big.Durations[i] = 100;
            big.Velocities[i] = 80;
        }
        big.SaveToFile("big.tnd");
        big.SaveToMidiFile("big.mid");
    }
};

TEST_F(LoadMemoryTest, OutOfMemoryRaisesPhraseTooLongAndLeavesThePhraseAsItWas)
{
    constexpr rlim_t kMB = rlim_t{1} << 20;
    const rlim_t midiBytes = fs::file_size("big.mid");
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> load;
        const char* file;
        rlim_t headroom;
    };
    const TMidiImportOptions lowest{0, 0, TMidiImportOptions::TChordNote::Lowest};
    const Case cases[] = {
        {"a dump, room for one array of three", [](TMidiArray& m) { m.LoadFromFile("big.tnd"); }, "big.tnd", 24 * kMB},
        {"a MIDI file, no room for its bytes", [](TMidiArray& m) { m.LoadFromMidiFile("big.mid"); }, "big.mid",
         4 * kMB},
        {"a MIDI file, room for its bytes but not its phrase", [](TMidiArray& m) { m.LoadFromMidiFile("big.mid"); },
         "big.mid", midiBytes + 24 * kMB},
        {"an import of a MIDI file, room for its bytes but not its phrase",
         [&](TMidiArray& m) { m.LoadFromMidiFile("big.mid", lowest); }, "big.mid", midiBytes + 24 * kMB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the limit the file loads: what fails below is memory alone.
        TMidiArray loaded(nullptr);
        c.load(loaded);
        ASSERT_EQ(loaded.Slots(), kNotes);

        TMidiArray m(nullptr);
        FillDemo(m);
        const Phrase before = Of(m);
        auto attempt = [&] {
            LimitAddressSpace(c.headroom);
            std::string outcome = "no error";
            try {
                c.load(m);
            } catch (const EPhraseTooLong& e) {
                outcome = e.what();
            } catch (const std::exception& e) {
                outcome = std::string("untyped error ") + e.what();
            }
            std::fprintf(stderr, "[%s] HighIndex %d, %s\n", outcome.c_str(), m.HighIndex,
                         Of(m) == before ? "unchanged" : "changed");
            std::_Exit(0);
        };
        EXPECT_EXIT(attempt(), ::testing::ExitedWithCode(0),
                    std::string("\\[Cannot load \"") + c.file +
                        "\": not enough memory[^]]*\\] HighIndex 50, unchanged");
    }
}

} // namespace
