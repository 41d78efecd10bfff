#pragma once
// A phrase's score engraved by LilyPond itself (Debian's package lilypond)
// as a picture or a document, one page as long as the music: the bounds of
// what is handed to it, and its run (platform::Engraving), shared by rsd
// show --notation and the Python module.

#include "formats/Notation.h"
#include "formats/PhraseData.h"
#include "platform/Engraving.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace formats {

// The score handed to lilypond is what it engraves in about 30 s and 1 GB
// here. Its time and memory grow with the bars and with the notes and rests,
// faster than they do. At the bounds (bench/notation_cap.sh, under a load of
// 10 to 44 on 15 cores): 1,000 bars, 13 to 17 s and 620 to 850 MB (a note
// tied through them, a whole note a bar, two staves, triplets); 12,000 notes
// and rests, 21 to 30 s and 830 to 920 MB in 750 to 1,000 bars. Past them:
// 2,000 bars of a tied note, 124 s and 2.1 GB; 16,000 sixteenths, 36 s and
// 1.2 GB. The limits on lilypond itself leave room for a slower or busier
// machine.
inline constexpr int64_t kEngravedBars = 1000, kEngravedNotes = 12000;
inline constexpr platform::EngravingLimits kEngraverLimits{std::chrono::seconds(120), 1'500'000'000};

// A score past the bounds: how many it has of what ("bars", "notes and
// rests"), and the most.
class EScoreTooLarge : public std::runtime_error {
public:
    EScoreTooLarge(int64_t has, std::string what, int64_t most);
    int64_t has, most;
    std::string what;
};

// Raises EScoreTooLarge for a phrase whose score (as LayOutNotation lays
// it out with `options`) is past the bounds; the notes and rests counted as
// its MusicXML has them, one <note> element each.
void CheckEngravable(const PhraseView& phrase, const NotationOptions& options);

enum class EngravedKind { Png, Svg, Pdf };

// The kind a file's name asks for by its extension (.png, .svg or .pdf,
// in any case); nothing for any other.
std::optional<EngravedKind> EngravedKindOfName(std::string_view name);

// Whether lilypond can be found on PATH.
bool CanEngrave();

// The file LilyPond makes of `document` (LilyPond text, as WriteLilyPond
// or a score writer writes it), at 110 dpi for a PNG, within `limits`; one
// at a time in a process (a caller on another thread waits), blocking
// until it is made. Raises
// std::runtime_error "Engraving needs lilypond, which Debian's package
// lilypond provides." where it is not on PATH, platform::EngravingStopped
// past a limit, std::runtime_error "lilypond could not engrave the score:
// <its last line>" when it fails, and platform::EInOutError for its folder
// or file.
std::string EngraveLilyPond(std::string_view document, EngravedKind kind,
                            const platform::EngravingLimits& limits = kEngraverLimits);

} // namespace formats
