#include "numeric/portable_log.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace kestrova {

namespace {

// An unevaluated sum hi + lo with |lo| <= ulp(hi) / 2: about 106 bits of precision
// from ordinary double operations (contraction is off, so nothing is fused).
struct DoubleDouble {
    double hi;
    double lo;
};

constexpr DoubleDouble quick_two_sum(double a, double b) {  // needs |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

constexpr DoubleDouble two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// Dekker's split and product: exact for the magnitudes used here.
constexpr DoubleDouble split(double a) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}

constexpr DoubleDouble two_prod(double a, double b) {
    const double p = a * b;
    const DoubleDouble x = split(a);
    const DoubleDouble y = split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

constexpr DoubleDouble add(DoubleDouble x, DoubleDouble y) {
    DoubleDouble s = two_sum(x.hi, y.hi);
    const DoubleDouble t = two_sum(x.lo, y.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

constexpr DoubleDouble mul(DoubleDouble x, DoubleDouble y) {
    DoubleDouble p = two_prod(x.hi, y.hi);
    p.lo += x.hi * y.lo + x.lo * y.hi;
    return quick_two_sum(p.hi, p.lo);
}

constexpr DoubleDouble sub(DoubleDouble x, DoubleDouble y) {
    return add(x, {-y.hi, -y.lo});
}

constexpr DoubleDouble div(DoubleDouble x, DoubleDouble y) {
    const double q1 = x.hi / y.hi;
    DoubleDouble r = sub(x, mul({q1, 0.0}, y));
    const double q2 = r.hi / y.hi;
    r = sub(r, mul({q2, 0.0}, y));
    const double q3 = r.hi / y.hi;
    return add(quick_two_sum(q1, q2), {q3, 0.0});
}

// ln 2 and 1 / ln 2 to 106 bits.
constexpr DoubleDouble kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr DoubleDouble kInvLn2{0x1.71547652b82fep+0, 0x1.777d0ffda0d24p-56};

// 1 / (2k + 1) to 106 bits, for the series below.
constexpr int kMostTerms = 24;
constexpr std::array<DoubleDouble, kMostTerms> kOddReciprocals = [] {
    std::array<DoubleDouble, kMostTerms> table{};
    for (int k = 0; k < kMostTerms; ++k) table[k] = div({1.0, 0.0}, {2.0 * k + 1.0, 0.0});
    return table;
}();

// ln(1 + t) = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...) with s = t / (2 + t), the sum
// of `Terms` terms.
template <int Terms>
constexpr DoubleDouble log1p_series(DoubleDouble t) {
    static_assert(Terms <= kMostTerms);
    const DoubleDouble s = div(t, add({2.0, 0.0}, t));
    const DoubleDouble s2 = mul(s, s);
    DoubleDouble series = kOddReciprocals[Terms - 1];
    for (int k = Terms - 2; k >= 0; --k) series = add(mul(series, s2), kOddReciprocals[k]);
    const DoubleDouble half = mul(s, series);
    return {2.0 * half.hi, 2.0 * half.lo};
}

// The reduction points c = k / 128: a reduced argument m in [sqrt(1/2), sqrt(2)) is
// multiplied by the point nearest 1 / m, which leaves |m c - 1| <= sqrt(2) / 256.
constexpr int kPointScale = 128;
constexpr int kFirstPoint = 90;  // below 128 / sqrt(2)
constexpr int kLastPoint = 182;  // above 128 * sqrt(2)

// ln c for every point, to 106 bits: s^2 < 0.031 for c in [90/128, 182/128], so
// 24 terms reach below 2^-116.
constexpr std::array<DoubleDouble, kLastPoint - kFirstPoint + 1> kPointLogs = [] {
    std::array<DoubleDouble, kLastPoint - kFirstPoint + 1> table{};
    for (int k = kFirstPoint; k <= kLastPoint; ++k) {
        const double c = static_cast<double>(k) / kPointScale;
        table[k - kFirstPoint] = log1p_series<24>({c - 1.0, 0.0});  // c - 1 is exact
    }
    return table;
}();

// x = 2^exponent * m with m in [sqrt(1/2), sqrt(2)); returns ln m.
DoubleDouble reduced_log(double x, int& exponent) {
    double m = std::frexp(x, &exponent);  // m in [0.5, 1)
    if (m < 0x1.6a09e667f3bcdp-1) {       // sqrt(1/2)
        m *= 2.0;
        --exponent;
    }
    // ln m = ln(m c) - ln c. m c is exact as a pair (c has 8 bits), and its high
    // part minus 1 is exact (it lies in [0.99, 1.01]), so t = m c - 1 is exact.
    const double k = std::nearbyint(kPointScale / m);
    const double c = k / kPointScale;
    const DoubleDouble product = two_prod(m, c);
    const DoubleDouble t = two_sum(product.hi - 1.0, product.lo);
    // |t| < 0.0056, so |s| < 0.0028 and s^2 < 2^-16.9: the terms after the
    // seventh add less than 2^-122 of the sum.
    const DoubleDouble ln_mc = log1p_series<7>(t);
    return sub(ln_mc, kPointLogs[static_cast<int>(k) - kFirstPoint]);
}

// NaN, negative, zero and infinite arguments, as the C library gives them.
bool special_value(double x, double& out) {
    if (std::isnan(x) || x < 0.0) {
        out = std::numeric_limits<double>::quiet_NaN();
    } else if (x == 0.0) {
        out = -std::numeric_limits<double>::infinity();
    } else if (std::isinf(x)) {
        out = x;
    } else {
        return false;
    }
    return true;
}

}  // namespace

double portable_log2(double x) {
    double special = 0.0;
    if (special_value(x, special)) return special;
    int exponent = 0;
    const DoubleDouble ln_m = reduced_log(x, exponent);
    // The exponent is exact; the pair's high part is the sum rounded to nearest.
    return add({static_cast<double>(exponent), 0.0}, mul(ln_m, kInvLn2)).hi;
}

double portable_log(double x) {
    double special = 0.0;
    if (special_value(x, special)) return special;
    int exponent = 0;
    const DoubleDouble ln_m = reduced_log(x, exponent);
    return add(mul({static_cast<double>(exponent), 0.0}, kLn2), ln_m).hi;
}

}  // namespace kestrova
