#pragma once
// Music written here in LilyPond and ABC, for LilyPond and abc2midi to
// make MIDI files of: the files others' programs write, with known scores.

namespace testing_support {

// Sixty-four bars of eighths at 174 a minute: a 344.83 ms beat.
inline const char* const kEighths174 = R"(\version "2.24.0"
\score { \new Staff { \tempo 4 = 174 \time 4/4 \repeat unfold 64 { c'8 d' e' f' g' a' b' c'' } } \midi { } }
)";

// A grace note before the beat (LilyPond's MIDI takes its time from the
// note before), then a sextuplet and the quarter after it.
inline const char* const kSextupletAndGrace = R"(\version "2.24.0"
\score { \new Staff { \tempo 4 = 120 \time 4/4
  c'4 \grace d'16 e'4 \tuplet 6/4 { c'16 d' e' f' g' a' } b'4 | c''1 } \midi { } }
)";

// A jig of 32 bars in 6/8 and G major, a dotted quarter at 100; abc2midi
// starts it a tick late and ends every note a tick early.
inline const char* const kJig = R"(X:1
T:Test Jig
M:6/8
L:1/8
Q:3/8=100
K:G
|:GAB cBA|BGE D2D|GAB cBA|BGE G3:|
|:gfe dcB|cAF D2D|gfe dBG|AFD G3:|
|:DGB dBG|cAF DFA|DGB dBG|AFD G3:|
|:B2c dBG|A2B cAF|G2A BGE|DEF G3:|
)";

// Two staves, a pickup, D major at 96, a change to 2/4, and two voices in
// the left hand; LilyPond names each staff's track after its instrument.
inline const char* const kPiano = R"(\version "2.24.0"
\score {
  \new PianoStaff <<
    \new Staff \with { midiInstrument = "flute" } { \tempo 4 = 96 \time 3/4 \key d \major
      \partial 4 a'4 | d''2 cis''4 | b'2 a'4 | \time 2/4 g'4 fis' | e'2 \bar "|." }
    \new Staff \with { midiInstrument = "cello" } { \clef bass \key d \major
      \partial 4 r4 | << { fis2 e4 } \\ { d2. } >> | g2 a4 | b4 a | <a, cis>2 }
  >>
  \midi { }
}
)";

// A song that goes from 80 to 120 a minute at bar 3.
inline const char* const kSong = R"(\version "2.24.0"
\score { \new Staff { \time 4/4 \tempo 4 = 80 c'4 d' e' f' | g'2 a'4 b' |
  \tempo 4 = 120 c''4 b' a' g' | f'2 e'4 d' | c'1 \bar "|." } \midi { } }
)";

// A jig in 6/8 and E minor, a dotted quarter at 60 then 90 from bar 3, with
// a pickup of an eighth.
inline const char* const kSixEight = R"(\version "2.24.0"
\score { \new Staff { \time 6/8 \key e \minor \tempo 4. = 60 \partial 8 b8 |
  e'4 fis'8 g'4 a'8 | b'4. a'4 g'8 | \tempo 4. = 90 fis'8 e' dis' e'4 b8 | e'4. r4 \bar "|." } \midi { } }
)";

} // namespace testing_support
