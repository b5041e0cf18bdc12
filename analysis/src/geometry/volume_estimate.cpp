#include "geometry/volume_estimate.hpp"

#include <cmath>
#include <limits>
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
        AxisWindow& window = prepared.windows[axis];
        if (single && test.coefficient == 1.0) {
            if (test.offset < window.above) window.above = test.offset;
        } else if (single && test.coefficient == -1.0) {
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

// The number of samples inside. `Dims` is the number of axes, or kAnyCount:
// with the number known at compile time the loop over the axes unrolls and
// keeps the box and the windows in registers.
constexpr std::size_t kMaxFixedDims = 8;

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

}  // namespace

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

    const PreparedPlanes tests = prepare_planes(planes, dims);
    const std::size_t hits = with_fixed_count<kMaxFixedDims>(dims, [&]<std::size_t Dims>() {
        return count_hits<Dims>(tests, lo.data(), width.data(), dims);
    });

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
