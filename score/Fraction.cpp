#include "score/Fraction.h"

#include <limits>
#include <numeric>

namespace score {
namespace {

using Wide = Fraction::Wide;

Wide Gcd(Wide a, Wide b)
{
    if (a < 0)
        a = -a;
    if (b < 0)
        b = -b;
    // Terms of musical times are nearly always small: 64-bit division is
    // several times faster than the 128-bit one.
    if (a <= std::numeric_limits<uint64_t>::max() && b <= std::numeric_limits<uint64_t>::max())
        return std::gcd(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
    while (b != 0) {
        const Wide t = a % b;
        a = b;
        b = t;
    }
    return a;
}

bool Fits(Wide v)
{
    // INT64_MIN is left out so that negation never overflows.
    return v > std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

} // namespace

Fraction Fraction::Reduced(Wide num, Wide den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // Nearly every result fits in 64 bits before it is reduced: there the
    // 128-bit division, a library call, is spared.
    if (Fits(num) && Fits(den)) {
        auto n = static_cast<int64_t>(num), d = static_cast<int64_t>(den);
        // gcd(n, d) = gcd(n mod d, d): a numerator is often far larger than
        // its denominator (a moment bars in), and one division leaves the
        // gcd two small numbers.
        const auto magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
        const uint64_t g = d > 0 ? std::gcd(magnitude % static_cast<uint64_t>(d), static_cast<uint64_t>(d))
                                 : std::gcd(magnitude, static_cast<uint64_t>(d));
        if (g > 1) {
            n /= static_cast<int64_t>(g);
            d /= static_cast<int64_t>(g);
        }
        Fraction f;
        f.num_ = n;
        f.den_ = d;
        return f;
    }
    const Wide g = Gcd(num, den);
    if (g > 1) {
        num /= g;
        den /= g;
    }
    if (!Fits(num) || !Fits(den))
        throw ETimeOverflow("a musical time does not fit in 64 bits");
    Fraction f;
    f.num_ = static_cast<int64_t>(num);
    f.den_ = static_cast<int64_t>(den);
    return f;
}

Fraction::Fraction(int64_t num, int64_t den)
{
    if (den == 0)
        throw std::invalid_argument("a fraction with denominator 0");
    *this = Reduced(num, den);
}

Fraction Fraction::operator+(Fraction o) const
{
    if (den_ == o.den_)
        return Reduced(Wide{num_} + o.num_, den_);
    return Reduced(Wide{num_} * o.den_ + Wide{o.num_} * den_, Wide{den_} * o.den_);
}

Fraction Fraction::operator-(Fraction o) const { return *this + (-o); }

Fraction Fraction::operator*(Fraction o) const { return Reduced(Wide{num_} * o.num_, Wide{den_} * o.den_); }

Fraction Fraction::operator/(Fraction o) const
{
    if (o.num_ == 0)
        throw std::invalid_argument("a musical time divided by 0");
    return Reduced(Wide{num_} * o.den_, Wide{den_} * o.num_);
}

Fraction Fraction::operator-() const
{
    Fraction f = *this;
    f.num_ = -f.num_; // never INT64_MIN, so this cannot overflow
    return f;
}

std::strong_ordering Fraction::operator<=>(const Fraction& o) const
{
    return Wide{num_} * o.den_ <=> Wide{o.num_} * den_;
}

int64_t Fraction::Floor() const
{
    const int64_t q = num_ / den_;
    return (num_ % den_ != 0 && num_ < 0) ? q - 1 : q;
}

std::string Fraction::Text() const
{
    return den_ == 1 ? std::to_string(num_) : std::to_string(num_) + "/" + std::to_string(den_);
}

Fraction Min(Fraction a, Fraction b) { return b < a ? b : a; }
Fraction Max(Fraction a, Fraction b) { return a < b ? b : a; }

} // namespace score
