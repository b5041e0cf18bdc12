#include "geometry/volume_estimate.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "numeric/fixed_count.hpp"
#include "numeric/float_order.hpp"

namespace kestrova {

namespace {

// A plane with a single non-zero normal component on an axis of the sample: while
// every coordinate is finite its dot product equals that one product (the other
// terms are signed zeros), which keeps the per-sample test cheap.
struct PlaneTest {
    const ConstraintPlane* plane;
    double coefficient;  // the normal's component on `axis`, when single_axis
    double offset;
    std::size_t axis;
    bool single_axis;
};

// Where a finite coordinate lies outside every plane on its axis whose
// coefficient is 1 or -1: x > offset and -x > offset (that is, x < -offset)
// compare the coordinate itself exactly, so each axis needs only its
// tightest bound on either side.
struct AxisWindow {
    double below = -std::numeric_limits<double>::infinity();  // outside when x < below
    double above = std::numeric_limits<double>::infinity();   // outside when x > above
};

struct PreparedPlanes {
    std::vector<PlaneTest> all;    // every plane, for samples with a non-finite coordinate
    std::vector<PlaneTest> other;  // the planes no window holds
    std::vector<AxisWindow> windows;
};

PreparedPlanes prepare_planes(std::span<const ConstraintPlane> planes, std::size_t dims) {
    PreparedPlanes prepared;
    prepared.all.reserve(planes.size());
    prepared.windows.resize(dims);
    for (const ConstraintPlane& p : planes) {
        const auto& c = p.normal.components;
        std::size_t nonzero = 0;
        std::size_t axis = 0;
        for (std::size_t k = 0; k < c.size(); ++k) {
            if (c[k] != 0.0) {
                ++nonzero;
                axis = k;
            }
        }
        const bool single = nonzero == 1 && c.size() == dims;
        const PlaneTest test{&p, single ? c[axis] : 0.0, p.offset, axis, single};
        prepared.all.push_back(test);
        // A NaN offset never puts a sample outside; the comparisons below skip it.
        // (Only a single-axis plane's axis is known to be one of the sample's.)
        if (single && test.coefficient == 1.0) {
            AxisWindow& window = prepared.windows[axis];
            if (test.offset < window.above) window.above = test.offset;
        } else if (single && test.coefficient == -1.0) {
            AxisWindow& window = prepared.windows[axis];
            if (-test.offset > window.below) window.below = -test.offset;
        } else {
            prepared.other.push_back(test);
        }
    }
    return prepared;
}

// Whether the sample lies inside every plane of `tests`.
bool inside_all(const std::vector<PlaneTest>& tests, const Vector& x, bool finite) {
    for (const PlaneTest& test : tests) {
        const double dot = finite && test.single_axis ? test.coefficient * x.components[test.axis]
                                                      : test.plane->normal.dot(x);
        if (dot > test.offset) return false;
    }
    return true;
}

// The loops below take the number of axes as `Dims`, or kAnyCount: with the
// number known at compile time the loop over the axes unrolls and keeps the
// box and the windows in registers.
constexpr std::size_t kMaxFixedDims = 8;

// The general count: any planes, any box.
template <std::size_t Dims>
std::size_t count_hits(const PreparedPlanes& tests, const double* lo, const double* width,
                       std::size_t any_dims) {
    const std::size_t dims = Dims == kAnyCount ? any_dims : Dims;
    const AxisWindow* windows = tests.windows.data();
    UnitLcg random(kVolumeSeed);
    Vector x{std::vector<double>(dims)};
    double* xs = x.components.data();
    std::size_t hits = 0;
    for (std::size_t sample = 0; sample < kVolumeSamples; ++sample) {
        bool finite = true;
        bool outside = false;
        for (std::size_t j = 0; j < dims; ++j) {
            const double u = random.next();
            const double xj = lo[j] + u * width[j];
            xs[j] = xj;
            // Bitwise, not short-circuit: no branch per coordinate.
            finite &= std::isfinite(xj);
            outside |= (xj < windows[j].below) | (xj > windows[j].above);
        }
        const bool inside =
            finite ? !outside && inside_all(tests.other, x, true) : inside_all(tests.all, x, false);
        if (inside) ++hits;
    }
    return hits;
}

// The count when every plane is an axis window and every coordinate is finite:
// the windows alone decide, so a sample stops at its first coordinate outside
// and skips the draws of the rest. `draw_width` is width * 2^-64, which folds
// the draw's scaling into the box (see exact_draw_widths).
template <std::size_t Dims>
std::size_t count_window_hits(const AxisWindow* windows, const double* lo, const double* draw_width,
                              std::size_t any_dims) {
    const std::size_t dims = Dims == kAnyCount ? any_dims : Dims;
    // rest[j]: the draws after axis j.
    std::vector<UnitLcg::Jump> rest(dims);
    for (std::size_t j = 0; j < dims; ++j) rest[j] = UnitLcg::jump_of(dims - 1 - j);
    UnitLcg random(kVolumeSeed);
    std::size_t hits = 0;
    for (std::size_t sample = 0; sample < kVolumeSamples; ++sample) {
        std::size_t j = 0;
        for (; j < dims; ++j) {
            const double xj = lo[j] + UnitLcg::nearest_double(random.advance()) * draw_width[j];
            // With xj finite and no bound NaN, !(xj >= below) is xj < below.
            if (!(xj >= windows[j].below) || xj > windows[j].above) break;
        }
        if (j == dims) {
            ++hits;
        } else {
            random.skip(rest[j]);
        }
    }
    return hits;
}

// Whether every coordinate lo + u * width (u in [0, 1]) is finite. Rounding is
// monotonic, so u * width rounds to between 0 and width, and the sum to between
// lo and lo + width: both ends finite suffice. The sum itself must be checked:
// lo = 3 * 2^970 with width = DBL_MAX - 2^971 (both finite) rounds to infinity.
bool box_is_finite(std::span<const double> lo, std::span<const double> width) {
    for (std::size_t j = 0; j < lo.size(); ++j) {
        if (!std::isfinite(lo[j]) || !std::isfinite(lo[j] + width[j])) return false;
    }
    return true;
}

// width * 2^-64 per axis, when every such product is exact: then
// (n * 2^-64) * width and n * (width * 2^-64) are the one rounding of the same
// real product (n * 2^-64 is always exact), so a draw may skip its own scaling.
// None when some width is too small for that.
std::optional<std::vector<double>> exact_draw_widths(std::span<const double> width) {
    std::vector<double> draw(width.size());
    for (std::size_t j = 0; j < width.size(); ++j) {
        draw[j] = width[j] * 0x1p-64;
        if (draw[j] * 0x1p64 != width[j]) return std::nullopt;
    }
    return draw;
}

}  // namespace

std::size_t count_samples_inside(std::span<const ConstraintPlane> planes,
                                 std::span<const double> lo, std::span<const double> width) {
    const std::size_t dims = lo.size();
    const PreparedPlanes tests = prepare_planes(planes, dims);
    if (tests.other.empty() && box_is_finite(lo, width)) {
        if (const auto draw_width = exact_draw_widths(width)) {
            return with_fixed_count<kMaxFixedDims>(dims, [&]<std::size_t Dims>() {
                return count_window_hits<Dims>(tests.windows.data(), lo.data(), draw_width->data(),
                                               dims);
            });
        }
    }
    return with_fixed_count<kMaxFixedDims>(dims, [&]<std::size_t Dims>() {
        return count_hits<Dims>(tests, lo.data(), width.data(), dims);
    });
}

EstimatorTables make_estimator_tables(const NamedMap<VariableDefinition>& variables) {
    EstimatorTables tables;
    for (const auto& [name, def] : variables) {
        tables.bounds[name] = {def.min.value_or(0.0), def.max.value_or(kDefaultSampleUpper)};
        tables.discretization[name] = def.discretization;
    }
    return tables;
}

VolumeEstimate estimate_volume(std::span<const ConstraintPlane> planes,
                               const EstimatorTables& tables,
                               std::span<const std::string> sorted_names) {
    const std::size_t dims = sorted_names.size();
    std::vector<double> lo(dims);
    std::vector<double> width(dims);
    double box = 1.0;
    for (std::size_t j = 0; j < dims; ++j) {
        auto it = tables.bounds.find(sorted_names[j]);
        const AxisBounds b =
            it == tables.bounds.end() ? AxisBounds{0.0, kDefaultSampleUpper} : it->second;
        lo[j] = b.lo;
        width[j] = max_ignoring_nan(b.hi - b.lo, 0.0);
        box *= width[j];
    }

    const std::size_t hits = count_samples_inside(planes, lo, width);

    const double f = static_cast<double>(hits) / static_cast<double>(kVolumeSamples);
    double cell = 1.0;
    for (const std::string& name : sorted_names) {
        auto it = tables.discretization.find(name);
        cell *= it == tables.discretization.end() ? 1.0 : it->second;
    }

    VolumeEstimate out;
    out.estimate = cell > 0 ? (box * f) / cell : box * f;
    out.half_width =
        std::sqrt(f * (1 - f) / static_cast<double>(kVolumeSamples)) * 1.96 * (box / cell);
    const double rel = out.estimate > 0 ? out.half_width / out.estimate : 1.0;
    out.trust = rel < 0.05 ? TrustLevel::High : rel < 0.25 ? TrustLevel::Medium : TrustLevel::Low;
    return out;
}

}  // namespace kestrova
