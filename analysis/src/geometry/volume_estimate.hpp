// Monte Carlo estimate of how many discrete cells lie inside the polytope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "geometry/geometry.hpp"
#include "result/result.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

struct AxisBounds {
    double lo = 0.0;
    double hi = 0.0;
};

// Upper end of the sampling box for a variable without `max`.
inline constexpr double kDefaultSampleUpper = 1e12;
inline constexpr std::size_t kVolumeSamples = 10000;
inline constexpr std::uint64_t kVolumeSeed = 42;

struct EstimatorTables {
    std::unordered_map<std::string, AxisBounds> bounds;  // lo = min or 0, hi = max or 1e12
    std::unordered_map<std::string, double> discretization;
};

EstimatorTables make_estimator_tables(const NamedMap<VariableDefinition>& variables);

struct VolumeEstimate {
    double estimate = 0.0;    // E: cells inside
    double half_width = 0.0;  // D: half-width of the 95 % interval
    TrustLevel trust = TrustLevel::Low;
};

// Deterministic: the random sequence restarts from the same seed on every call.
VolumeEstimate estimate_volume(std::span<const ConstraintPlane> planes,
                               const EstimatorTables& tables,
                               std::span<const std::string> sorted_names);

// The number of the kVolumeSamples samples, drawn from the box lo + u * width
// (u from UnitLcg, axis by axis; lo and width of the same length), that lie
// inside every plane: a sample is outside when a plane's full dot product with
// it exceeds the offset.
std::size_t count_samples_inside(std::span<const ConstraintPlane> planes,
                                 std::span<const double> lo, std::span<const double> width);

// The estimator's random draw: advance the 64-bit LCG, then scale to [0, 1].
class UnitLcg {
  public:
    static constexpr std::uint64_t kMultiplier = 6364136223846793005ULL;
    static constexpr std::uint64_t kIncrement = 1ULL;

    // `steps` draws at once: the state becomes state * multiplier + increment.
    struct Jump {
        std::uint64_t multiplier = 1;
        std::uint64_t increment = 0;
    };
    static constexpr Jump jump_of(std::size_t steps) {
        Jump jump;
        for (std::size_t i = 0; i < steps; ++i) {
            jump.multiplier *= kMultiplier;
            jump.increment = jump.increment * kMultiplier + kIncrement;
        }
        return jump;
    }

    explicit UnitLcg(std::uint64_t seed) : state_(seed) {}
    double next() { return nearest_double(advance()) * 0x1p-64; }

    // The next state, for callers that scale it themselves.
    std::uint64_t advance() {
        state_ = state_ * kMultiplier + kIncrement;
        return state_;
    }
    void skip(const Jump& jump) { state_ = state_ * jump.multiplier + jump.increment; }

    // The double nearest to `v`, as a conversion gives it, without the branch on
    // the top bit that an unsigned conversion takes: both halves convert
    // exactly and their sum rounds once.
    static double nearest_double(std::uint64_t v) {
#if defined(__SSE2__) && defined(__x86_64__)
        // The halves become the low mantissa bits of 2^52 and 2^84, one per
        // lane; subtracting those powers leaves each half exactly (the high
        // one times 2^32), so the sum is the same single rounding.
        const __m128i magic = _mm_set_epi32(0, 0, 0x45300000, 0x43300000);
        const __m128i lanes =
            _mm_unpacklo_epi32(_mm_cvtsi64_si128(static_cast<long long>(v)), magic);
        const __m128d halves = _mm_sub_pd(_mm_castsi128_pd(lanes), _mm_set_pd(0x1p84, 0x1p52));
        // The high lane moved down by an integer shuffle, which needs no copy.
        const __m128d high = _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(halves), 0xEE));
        return _mm_cvtsd_f64(_mm_add_sd(halves, high));
#else
        return nearest_double_by_halves(v);
#endif
    }
    // The same with two plain conversions, for any target.
    static double nearest_double_by_halves(std::uint64_t v) {
        return static_cast<double>(static_cast<std::uint32_t>(v >> 32)) * 0x1p32 +
               static_cast<double>(static_cast<std::uint32_t>(v));
    }

  private:
    std::uint64_t state_;
};

}  // namespace kestrova
