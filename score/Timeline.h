#pragma once
// Where a moment of a score lies: its bar and beat, through the pickup and
// the metre changes, and its time in milliseconds, through the tempo map.
// The milliseconds are exact up to a double's precision; whoever needs a
// whole number rounds once, at the end, so nothing drifts.

#include "score/Score.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace score {

// A bar and a place in it.
struct BarPosition {
    int32_t bar = 1;  // as printed: the pickup bar is 0, the first whole bar 1
    // From the bar's start, in whole notes; in a pickup bar, from where the
    // bar would start were it whole, so a quarter's pickup in 3/4 is at 1/2.
    Fraction offset;
    theory::TimeSignature signature; // of that bar
    // The beat, counted from 1 in the signature's unit: 1/8 into a bar of
    // 3/4 is beat 1.5, returned as 3/2.
    Fraction Beat() const { return Fraction(1) + offset * Fraction(signature.unit); }
};

class Timeline {
public:
    // The score's tempi, metres and pickup as they are at construction;
    // the score need not outlive it. Takes the score as Check would pass it.
    explicit Timeline(const Score& score);

    // Milliseconds from the score's start to `t` (t >= 0; past the last tempo
    // change the last tempo goes on).
    double Milliseconds(Fraction t) const;
    // The bar `t` falls in (t >= 0; a moment on a bar line is in the bar it
    // begins).
    BarPosition PositionOf(Fraction t) const;
    // PositionOf(t).signature, without finding the bar.
    theory::TimeSignature SignatureAt(Fraction t) const { return MeterAt(t).signature; }
    // Where bar `bar` starts (0 for the pickup bar, or bar 1 where there is
    // none), and its length (the pickup's own, for bar 0).
    Fraction BarStart(int32_t bar) const;
    Fraction BarLength(int32_t bar) const;
    // The bars from the start to the score's end: at least one.
    int32_t BarCount() const { return barCount_; }
    // The number of the first bar: 0 with a pickup, 1 without.
    int32_t FirstBar() const { return firstBar_; }
    // The first metre change that does not fall on a bar line of the metre
    // before it, if any (Check refuses such a score; here it starts a bar).
    std::optional<Fraction> ChangeOffABarLine() const { return offBarLine_; }

private:
    struct TempoSpan {
        Fraction at;
        double msPerWhole = 2000;
        double msBefore = 0; // from the start to `at`
    };
    struct MeterSpan {
        Fraction at;
        // A bar line of this span and the number of the bar it begins: `at`
        // itself, but for a pickup, where it is the end of bar 0.
        Fraction origin;
        int32_t originBar = 1;
        theory::TimeSignature signature;
        Fraction barLength;
    };
    const MeterSpan& MeterAt(Fraction t) const;
    const MeterSpan& MeterOfBar(int32_t bar) const;

    std::vector<TempoSpan> tempi_;
    std::vector<MeterSpan> meters_;
    Fraction pickup_;
    int32_t firstBar_ = 1;
    int32_t barCount_ = 1;
    std::optional<Fraction> offBarLine_;
};

// The length of a bar of `signature`, in whole notes: 6/8 is 3/4.
Fraction BarLengthOf(theory::TimeSignature signature);

} // namespace score
