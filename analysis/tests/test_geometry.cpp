/*
 * Tests the geometric model built from scenario variables and the Monte Carlo volume estimate that
 * uses it. build_polytope turns each variable's bounds and each usable constraint into planes of
 * the form normal·x ≤ offset, over dimensions in sorted name order, along with a centre and a unit
 * diagonal from which thickness, reach, ratio and nearest bound are derived. make_estimator_tables
 * gives the sampling box and cell, and estimate_volume counts samples from the seeded generator
 * that satisfy every plane. direct_count restates that sampling rule independently, so awkward
 * plane sets can be checked against count_samples_inside hit for hit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "geometry/geometry.hpp"
#include "geometry/polytope.hpp"
#include "geometry/volume_estimate.hpp"
#include "numeric/float_order.hpp"

namespace kestrova {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VariableDefinition var(std::optional<double> min, std::optional<double> max, double disc = 1.0) {
    VariableDefinition v;
    v.initial = json::Value(0.0);
    v.min = min;
    v.max = max;
    v.discretization = disc;
    return v;
}

// A constraint row; leaving op or value empty yields no plane from build_polytope.
ConstraintDefinition constraint(std::string variable, std::optional<Operator> op,
                                std::optional<double> value) {
    ConstraintDefinition c;
    c.variable = std::move(variable);
    c.op = op;
    c.value = value;
    return c;
}

// Fluent builder for build_polytope inputs, where names mirrors the variables' keys.
struct Scenario {
    NamedMap<VariableDefinition> variables;
    std::vector<ConstraintDefinition> constraints;
    std::vector<std::string> names;

    Scenario& add(std::string name, VariableDefinition v) {
        variables.assign(name, std::move(v));
        names.push_back(std::move(name));
        // Sorting after every add makes dimension order follow the names, not the order of add
        // calls.
        std::sort(names.begin(), names.end());
        return *this;
    }
    Scenario& limit(ConstraintDefinition c) {
        constraints.push_back(std::move(c));
        return *this;
    }
    PolytopeModel model() const { return build_polytope(names, variables, constraints); }
};

// max_ignoring_nan prefers +0.0 and min_ignoring_nan prefers -0.0 whichever way round the zeros
// come, a NaN operand yields the other operand, and two NaNs give NaN.
TEST(FloatOrder, SignedZeroAndNaN) {
    EXPECT_FALSE(std::signbit(max_ignoring_nan(-0.0, 0.0)));
    EXPECT_FALSE(std::signbit(max_ignoring_nan(0.0, -0.0)));
    EXPECT_TRUE(std::signbit(min_ignoring_nan(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(min_ignoring_nan(0.0, -0.0)));
    EXPECT_EQ(max_ignoring_nan(kNaN, 3.0), 3.0);
    EXPECT_EQ(max_ignoring_nan(3.0, kNaN), 3.0);
    EXPECT_EQ(min_ignoring_nan(kNaN, -2.0), -2.0);
    EXPECT_TRUE(std::isnan(min_ignoring_nan(kNaN, kNaN)));
    EXPECT_EQ(min_ignoring_nan(kInf, 5.0), 5.0);
}

TEST(GeometryVector, DotNormAndUnit) {
    const Vector a{{3.0, 4.0}};
    const Vector b{{2.0, 1.0, 100.0}};
    EXPECT_EQ(a.dot(b), 10.0);  // over the shorter length
    EXPECT_EQ(a.norm(), 5.0);
    EXPECT_TRUE(std::signbit(Vector{}.dot(a)));  // empty sum stays -0.0
    EXPECT_EQ(Vector{}.norm(), 0.0);
    // unit(3, 1, -1.0) puts -1.0 on axis 1 and +0.0 on the others.
    const Vector e = Vector::unit(3, 1, -1.0);
    EXPECT_EQ(e.components, (std::vector<double>{0.0, -1.0, 0.0}));
    EXPECT_FALSE(std::signbit(e.components[0]));
    EXPECT_FALSE(std::signbit(e.components[2]));
    EXPECT_EQ(a.negated().components, (std::vector<double>{-3.0, -4.0}));
}

// For x in [2, 6] the planes are -x ≤ -2 then x ≤ 6, and the centre is 4; moving from 4 along the
// diagonal meets x ≤ 6 after 2, which is the reach, and the ratio here is 1 / 2.
TEST(Polytope, BoundedVariable) {
    const PolytopeModel m = Scenario().add("x", var(2.0, 6.0)).model();
    ASSERT_EQ(m.planes.size(), 2u);
    EXPECT_EQ(m.planes[0].normal.components, std::vector<double>{-1.0});
    EXPECT_EQ(m.planes[0].offset, -2.0);
    EXPECT_EQ(m.planes[1].normal.components, std::vector<double>{1.0});
    EXPECT_EQ(m.planes[1].offset, 6.0);
    EXPECT_EQ(m.centre.components, std::vector<double>{4.0});
    EXPECT_EQ(m.diagonal.components, std::vector<double>{1.0});
    EXPECT_EQ(polytope_thickness(m), 1.0);
    EXPECT_EQ(diagonal_reach(m), 2.0);
    EXPECT_EQ(geometric_ratio(m), 0.5);
    EXPECT_EQ(nearest_bound_variable(m), "x");
}

// The planes use 0 and 1e6 as the missing bounds while the centre uses 0 and 1.0, so the centre is
// 0.5 and the reach to 1e6 is 999999.5.
TEST(Polytope, UnboundedVariableUsesTwoDefaults) {
    const PolytopeModel m = Scenario().add("x", var(std::nullopt, std::nullopt)).model();
    ASSERT_EQ(m.planes.size(), 2u);
    EXPECT_EQ(m.planes[0].offset, 0.0);
    EXPECT_TRUE(std::signbit(m.planes[0].offset));  // -(0.0)
    EXPECT_EQ(m.planes[1].offset, 1000000.0);
    EXPECT_EQ(m.centre.components, std::vector<double>{0.5});  // centre uses 1.0
    EXPECT_EQ(diagonal_reach(m), 999999.5);
}

TEST(Polytope, ConstraintPlanes) {
    // Each row gives the constraint, whether it adds a fifth plane after the four bound planes,
    // and that plane's sign on x and offset: Gt and Gte both become -x ≤ -3, Eq only x ≤ 3, and a
    // constraint without value, without operator or on an unknown name adds nothing.
    const struct {
        const char* name;
        ConstraintDefinition c;
        bool adds;
        double sign;
        double offset;
    } cases[] = {
        {"gt", constraint("x", Operator::Gt, 3.0), true, -1.0, -3.0},
        {"gte", constraint("x", Operator::Gte, 3.0), true, -1.0, -3.0},
        {"eq bounds from above only", constraint("x", Operator::Eq, 3.0), true, 1.0, 3.0},
        {"lt", constraint("x", Operator::Lt, 3.0), true, 1.0, 3.0},
        {"lte", constraint("x", Operator::Lte, 3.0), true, 1.0, 3.0},
        {"no value", constraint("x", Operator::Lt, std::nullopt), false, 0, 0},
        {"no operator", constraint("x", std::nullopt, 3.0), false, 0, 0},
        {"unknown name", constraint("z", Operator::Lt, 3.0), false, 0, 0},
    };
    for (const auto& c : cases) {
        // "a" sorts before "x", so x is dimension 1.
        const PolytopeModel m =
            Scenario().add("x", var(0.0, 10.0)).add("a", var(0.0, 1.0)).limit(c.c).model();
        ASSERT_EQ(m.planes.size(), c.adds ? 5u : 4u) << c.name;
        if (!c.adds) continue;
        const ConstraintPlane& p = m.planes.back();
        EXPECT_EQ(p.normal.components, (std::vector<double>{0.0, c.sign})) << c.name;
        // The component on a stays +0.0, not -0.0, even for the negated planes.
        EXPECT_FALSE(std::signbit(p.normal.components[0])) << c.name;
        EXPECT_EQ(p.offset, c.offset) << c.name;
    }
}

// The centre is (2, 1) and the diagonal (1/√2, 1/√2); y ≤ 2 is 1 away in y and is met after √2
// along the diagonal, before x ≤ 4 at 2√2, so the reach is √2 and the ratio 1/√2.
TEST(Polytope, TwoVariables) {
    const PolytopeModel m = Scenario().add("x", var(0.0, 4.0)).add("y", var(0.0, 2.0)).model();
    EXPECT_EQ(m.centre.components, (std::vector<double>{2.0, 1.0}));
    EXPECT_EQ(m.diagonal.components[0], 1.0 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(polytope_thickness(m), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(diagonal_reach(m), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(geometric_ratio(m), 1.0 / std::sqrt(2.0));
}

// With no dimensions the diagonal still holds one component 1.0, no plane limits the reach, so
// reach and ratio are infinite and there is no nearest variable.
TEST(Polytope, NoVariables) {
    const PolytopeModel m = Scenario().model();
    EXPECT_TRUE(m.planes.empty());
    EXPECT_TRUE(m.centre.components.empty());
    EXPECT_EQ(m.diagonal.components, std::vector<double>{1.0});
    EXPECT_EQ(polytope_thickness(m), 1.0);
    EXPECT_EQ(diagonal_reach(m), kInf);
    EXPECT_EQ(geometric_ratio(m), kInf);
    EXPECT_EQ(nearest_bound_variable(m), std::nullopt);
}

// The centre 5 lies past the plane x ≤ 1, so the reach is negative, 1 - 5 = -4, and the ratio is 1
// / -4 = -0.25.
TEST(Polytope, CentreOutsideConstraint) {
    const PolytopeModel m =
        Scenario().add("x", var(0.0, 10.0)).limit(constraint("x", Operator::Lte, 1.0)).model();
    EXPECT_EQ(diagonal_reach(m), -4.0);
    EXPECT_EQ(geometric_ratio(m), -0.25);
    EXPECT_EQ(nearest_bound_variable(m), "x");
}

TEST(Polytope, ZeroReachGivesInfiniteRatio) {
    // The centre lies exactly on the constraint plane.
    const PolytopeModel m =
        Scenario().add("x", var(0.0, 10.0)).limit(constraint("x", Operator::Lt, 5.0)).model();
    // A reach of exactly 0 gives a ratio of +infinity, as 1 / 0.0 does.
    EXPECT_EQ(diagonal_reach(m), 0.0);
    EXPECT_EQ(geometric_ratio(m), kInf);
}

// The centre (5, 5) lies outside y ≤ 1, and that makes the thickness negative.
TEST(Polytope, NegativeThicknessWhenCentreOutside) {
    const PolytopeModel m = Scenario()
                                .add("x", var(0.0, 10.0))
                                .add("y", var(0.0, 10.0))
                                .limit(constraint("y", Operator::Lte, 1.0))
                                .model();
    EXPECT_LT(polytope_thickness(m), 0.0);
}

// y, with the narrower range [0, 2], is nearer its bounds from the centre than x in [0, 10].
TEST(Polytope, NearestBoundVariable) {
    EXPECT_EQ(
        nearest_bound_variable(Scenario().add("x", var(0.0, 10.0)).add("y", var(0.0, 2.0)).model()),
        "y");
    // A tie keeps the earlier dimension.
    EXPECT_EQ(
        nearest_bound_variable(Scenario().add("y", var(0.0, 2.0)).add("x", var(0.0, 2.0)).model()),
        "x");
}

// next() returns the generator's state after one step, scaled by 2^-64; the second check pins the
// decimal value of that scale factor.
TEST(VolumeEstimate, RandomSequenceStartsFromSeed) {
    UnitLcg lcg(kVolumeSeed);
    EXPECT_EQ(lcg.next(), 9039304369631583587.0 * 0x1p-64);
    EXPECT_EQ(0x1p-64, 5.421010862427522e-20);
}

// The estimate is the box volume times the hit fraction, divided by the cell: for x in [0, 10]
// with cell 0.5 and x ≤ 5, about half the samples hit, giving roughly 10 × 0.5 / 0.5 = 10. All
// samples inside gives a zero half width with High trust; no hits gives 0 with Low trust.
TEST(VolumeEstimate, KnownSampleCounts) {
    // Hit counts and values derived independently from the sampling rule.
    const struct {
        const char* name;
        Scenario scenario;
        double estimate;
        double half_width;
        TrustLevel trust;
    } cases[] = {
        {"half of a line, cell 0.5",
         Scenario().add("x", var(0.0, 10.0, 0.5)).limit(constraint("x", Operator::Lte, 5.0)),
         10.069999999999999, 0.19599519794117404, TrustLevel::High},
        {"2 % of a line",
         Scenario().add("x", var(0.0, 100.0)).limit(constraint("x", Operator::Lte, 2.0)), 2.03,
         0.27640802277792154, TrustLevel::Medium},
        {"corner of a rectangle",
         Scenario()
             .add("x", var(0.0, 4.0))
             .add("y", var(0.0, 2.0))
             .limit(constraint("x", Operator::Lte, 1.0))
             .limit(constraint("y", Operator::Gte, 0.5)),
         1.5136, 0.06141344987676884, TrustLevel::High},
        {"all inside", Scenario().add("x", var(0.0, 4.0)), 4.0, 0.0, TrustLevel::High},
        {"none inside",
         Scenario().add("x", var(0.0, 4.0)).limit(constraint("x", Operator::Gt, 10.0)), 0.0, 0.0,
         TrustLevel::Low},
        // Sampled over [0, 1e12] but the upper plane sits at 1e6: no hit.
        {"unbounded", Scenario().add("x", var(std::nullopt, std::nullopt)), 0.0, 0.0,
         TrustLevel::Low},
    };
    for (const auto& c : cases) {
        const PolytopeModel m = c.scenario.model();
        const EstimatorTables tables = make_estimator_tables(c.scenario.variables);
        const VolumeEstimate v = estimate_volume(m.planes, tables, m.names);
        // Exact equality holds because the sample sequence is fully determined by kVolumeSeed.
        EXPECT_EQ(v.estimate, c.estimate) << c.name;
        EXPECT_EQ(v.half_width, c.half_width) << c.name;
        EXPECT_EQ(v.trust, c.trust) << c.name;
        // Every call restarts the sequence.
        const VolumeEstimate again = estimate_volume(m.planes, tables, m.names);
        EXPECT_EQ(again.estimate, v.estimate) << c.name;
        EXPECT_EQ(again.half_width, v.half_width) << c.name;
    }
}

// The sampling rule itself, written out plainly with its own generator: a
// sample is inside when no plane's full dot product exceeds its offset.
std::size_t direct_count(std::span<const ConstraintPlane> planes, const std::vector<double>& lo,
                         const std::vector<double>& width) {
    // A fresh state from kVolumeSeed on every call keeps counts repeatable and comparable with
    // count_samples_inside.
    std::uint64_t state = kVolumeSeed;
    Vector x{std::vector<double>(lo.size())};
    std::size_t hits = 0;
    for (std::size_t sample = 0; sample < kVolumeSamples; ++sample) {
        for (std::size_t j = 0; j < lo.size(); ++j) {
            // The 64-bit state advances by multiply and add, wrapping modulo 2^64 through unsigned
            // overflow; each sample takes one draw per axis, in axis order.
            state = state * 6364136223846793005ULL + 1ULL;
            // The state times 2^-64 is the fraction of this axis's width added to lo.
            x.components[j] = lo[j] + static_cast<double>(state) * 0x1p-64 * width[j];
        }
        bool inside = true;
        // Written as !(dot > offset) so a NaN offset or NaN dot never excludes a sample; the dot
        // product covers only the shorter of the normal and the sample.
        for (const ConstraintPlane& p : planes) inside = inside && !(p.normal.dot(x) > p.offset);
        hits += inside ? 1 : 0;
    }
    return hits;
}

double direct_estimate(const std::vector<ConstraintPlane>& planes, const std::vector<double>& lo,
                       const std::vector<double>& width) {
    // The box volume is the product of the widths; there is no cell division, which matches
    // estimate_volume only when every discretization is 1.0.
    double box = 1.0;
    for (const double w : width) box *= w;
    return box * (static_cast<double>(direct_count(planes, lo, width)) /
                  static_cast<double>(kVolumeSamples));
}

// estimate_volume must agree with the plain rule even for plane sets build_polytope never emits:
// repeated or scaled planes, signed zeros, NaN or infinite offsets and normals of the wrong
// length.
TEST(VolumeEstimate, EveryKindOfPlaneCountsAsItsDotProduct) {
    const auto plane = [](std::vector<double> normal, double offset) {
        return ConstraintPlane{Vector{std::move(normal)}, offset};
    };
    const struct {
        const char* name;
        std::vector<ConstraintPlane> planes;
    } cases[] = {
        {"unit planes, several per side",
         {plane({1.0, 0.0}, 7.0), plane({1.0, 0.0}, 5.0), plane({-1.0, 0.0}, -1.0),
          plane({0.0, -1.0}, -0.0), plane({-0.0, 1.0}, 1.5)}},
        {"scaled and mixed planes",
         {plane({2.0, 0.0}, 9.0), plane({0.0, -0.5}, -0.25), plane({1.0, 1.0}, 6.0),
          plane({-1.0, 0.0}, -2.0)}},
        {"a NaN offset never cuts", {plane({1.0, 0.0}, kNaN), plane({0.0, -1.0}, kNaN)}},
        {"infinite offsets", {plane({1.0, 0.0}, kInf), plane({0.0, -1.0}, -kInf)}},
        {"a normal of another length", {plane({1.0}, 3.0), plane({0.0, 1.0, 0.0}, 1.0)}},
    };
    // Both variables keep the default step 1.0, so direct_estimate's lack of a cell division still
    // matches.
    const Scenario s = Scenario().add("x", var(0.0, 10.0)).add("y", var(0.0, 2.0));
    const EstimatorTables tables = make_estimator_tables(s.variables);
    for (const auto& c : cases) {
        const VolumeEstimate v = estimate_volume(c.planes, tables, s.names);
        EXPECT_EQ(v.estimate, direct_estimate(c.planes, {0.0, 0.0}, {10.0, 2.0})) << c.name;
    }
}

// nearest_double and nearest_double_by_halves must round every 64-bit value exactly as
// static_cast<double> does; the values sit at the 32-bit boundary, just above 2^53 and 2^54 where
// doubles lie more than 1 apart, and at the top of the range, and 100000 generated states follow.
TEST(VolumeEstimate, DrawConvertsAndSkipsLikeTheGenerator) {
    // The nearest double, as a plain conversion gives it, for the halves' edges
    // and for values that round up, down and to even.
    const std::uint64_t values[] = {0,
                                    1,
                                    0xFFFFFFFFULL,
                                    0x100000000ULL,
                                    (1ULL << 53) + 1,
                                    (1ULL << 54) + 2,
                                    (1ULL << 54) + 6,
                                    0x7FFFFFFFFFFFFDFFULL,
                                    0x8000000000000400ULL,
                                    0x8000000000000401ULL,
                                    0xFFFFFFFFFFFFFBFFULL,
                                    0xFFFFFFFFFFFFFC00ULL,
                                    0xFFFFFFFFFFFFFFFFULL};
    for (const std::uint64_t v : values) {
        EXPECT_EQ(UnitLcg::nearest_double(v), static_cast<double>(v)) << v;
        EXPECT_EQ(UnitLcg::nearest_double_by_halves(v), static_cast<double>(v)) << v;
    }
    UnitLcg drawn(kVolumeSeed);
    for (std::uint64_t i = 0; i < 100000; ++i) {
        const std::uint64_t v = drawn.advance();
        ASSERT_EQ(UnitLcg::nearest_double(v), static_cast<double>(v)) << v;
        ASSERT_EQ(UnitLcg::nearest_double_by_halves(v), static_cast<double>(v)) << v;
    }
    // A jump over k draws lands where k draws do.
    for (std::size_t k = 0; k < 12; ++k) {
        // jump_of(k) builds a jump that skip applies at once; for k from 0 to 11, the next draw
        // after it must equal the draw after k single advances.
        UnitLcg stepped(kVolumeSeed);
        UnitLcg jumped(kVolumeSeed);
        for (std::size_t i = 0; i < k; ++i) stepped.advance();
        jumped.skip(UnitLcg::jump_of(k));
        EXPECT_EQ(jumped.advance(), stepped.advance()) << k;
    }
}

TEST(VolumeEstimate, SampleCountsMatchThePlainRule) {
    const double kMax = std::numeric_limits<double>::max();
    // 9 axes: past the counts with code of their own.
    for (std::size_t dims = 1; dims <= 9; ++dims) {
        // A plane on one axis of a dims-long normal: the sign on that axis and +0.0 elsewhere.
        const auto unit = [&](std::size_t axis, double sign, double offset) {
            return ConstraintPlane{Vector::unit(dims, axis, sign), offset};
        };
        // A window per axis from `first` on, narrower on later axes, inside the
        // box [0, 10]; then the `extra` planes.
        const auto windows_from = [&](std::size_t first, std::vector<ConstraintPlane> extra = {}) {
            std::vector<ConstraintPlane> planes;
            for (std::size_t j = first; j < dims; ++j) {
                // For axis j the window is [0.5 + 0.1j, 9.5 - 0.2j], e.g. [0.7, 9.1] on axis 2,
                // written as -x_j ≤ -(0.5 + 0.1j) and x_j ≤ 9.5 - 0.2j.
                planes.push_back(unit(j, -1.0, -(0.5 + 0.1 * static_cast<double>(j))));
                planes.push_back(unit(j, 1.0, 9.5 - 0.2 * static_cast<double>(j)));
            }
            planes.insert(planes.end(), extra.begin(), extra.end());
            return planes;
        };
        const std::vector<double> lo(dims, 0.0);
        const std::vector<double> width(dims, 10.0);
        const auto first_axis = [](std::vector<double> v, double first) {
            v.front() = first;
            return v;
        };
        const auto last_axis = [](std::vector<double> v, double last) {
            v.back() = last;
            return v;
        };
        // The plane sum of all coordinates ≤ 4 · dims cuts across every axis at once.
        const ConstraintPlane diagonal{Vector{std::vector<double>(dims, 1.0)},
                                       4.0 * static_cast<double>(dims)};
        // Each case changes the planes, the box origin or the width, putting the odd value on axis
        // 0 or the last axis so the other axes stay windowed.
        const struct {
            const char* name;
            std::vector<ConstraintPlane> planes;
            std::vector<double> lo;
            std::vector<double> width;
        } cases[] = {
            {"windows only", windows_from(0), lo, width},
            {"windows and a diagonal", windows_from(0, {diagonal}), lo, width},
            {"an axis without max", windows_from(1, {unit(0, 1.0, 1e11)}), lo,
             first_axis(width, kDefaultSampleUpper)},
            {"negative lo", windows_from(1, {unit(0, -1.0, 4.0), unit(0, 1.0, -1.0)}),
             first_axis(lo, -5.0), width},
            {"a zero-width axis inside", windows_from(0), last_axis(lo, 2.0),
             last_axis(width, 0.0)},
            {"a zero-width axis outside", windows_from(0), last_axis(lo, 0.25),
             last_axis(width, 0.0)},
            {"NaN offsets", windows_from(0, {unit(0, 1.0, kNaN), unit(dims - 1, -1.0, kNaN)}), lo,
             width},
            {"coefficient 2", windows_from(0, {unit(0, 2.0, 9.0)}), lo, width},
            // Its one non-zero component is on no axis of the box.
            {"a normal longer than the box",
             windows_from(0, {ConstraintPlane{Vector::unit(dims + 1, dims, 1.0), -1.0}}), lo,
             width},
            {"an infinite axis", windows_from(1), first_axis(lo, -1e308), first_axis(width, kInf)},
            {"a NaN axis", windows_from(1), first_axis(lo, kNaN), width},
            // lo and width finite, their sum not: most samples are infinite.
            {"a sum past the largest double", windows_from(1), first_axis(lo, kMax),
             first_axis(width, kMax)},
            // Here only u = 1 would give an infinite sample.
            {"a sum that overflows", windows_from(1, {unit(0, -1.0, -0x1p1023)}),
             first_axis(lo, 3 * 0x1p970), first_axis(width, kMax - 0x1p971)},
            // width * 2^-64 is not exact: u * width rounds to 0 or to width.
            {"a width too small to scale", windows_from(1, {unit(0, 1.0, 0.0)}), lo,
             first_axis(width, 5e-324)},
        };
        // Counts must match exactly. In "negative lo", axis 0 spans [-5, 5] and the extra planes
        // keep -4 ≤ x0 ≤ -1; in the zero-width cases the last axis sits at 2.0, inside every
        // window since the tightest is [1.3, 7.9], or at 0.25, below every window.
        for (const auto& c : cases) {
            const std::size_t hits = count_samples_inside(c.planes, c.lo, c.width);
            EXPECT_EQ(hits, direct_count(c.planes, c.lo, c.width))
                << c.name << ", " << dims << " axes";
        }
        // The windows leave some samples in and put some out.
        const std::size_t inside = count_samples_inside(windows_from(0), lo, width);
        EXPECT_GT(inside, 0U) << dims;
        EXPECT_LT(inside, kVolumeSamples) << dims;
    }
}

// Tables give lo 0 for a missing min and hi 1e12 for a missing max, unlike build_polytope, which
// puts an unbounded variable's upper plane at 1e6.
TEST(VolumeEstimate, BoxAndCellFromTables) {
    const Scenario s = Scenario().add("x", var(1.0, 3.0, 0.5)).add("y", var(std::nullopt, 2.0));
    const EstimatorTables tables = make_estimator_tables(s.variables);
    EXPECT_EQ(tables.bounds.at("x").lo, 1.0);
    EXPECT_EQ(tables.bounds.at("x").hi, 3.0);
    EXPECT_EQ(tables.bounds.at("y").lo, 0.0);
    EXPECT_EQ(tables.bounds.at("y").hi, 2.0);
    EXPECT_EQ(make_estimator_tables(Scenario().add("z", var(std::nullopt, std::nullopt)).variables)
                  .bounds.at("z")
                  .hi,
              1e12);
    // No planes: every sample is inside, E = box / cell = (2 * 2) / 0.5.
    const VolumeEstimate v = estimate_volume({}, tables, s.names);
    EXPECT_EQ(v.estimate, 8.0);
    EXPECT_EQ(v.trust, TrustLevel::High);
}

TEST(VolumeEstimate, EmptyBoxGivesZero) {
    // lo above hi (min beyond the 1e12 default): width clamps to 0.
    const Scenario s = Scenario().add("x", var(2e12, std::nullopt));
    const VolumeEstimate v =
        estimate_volume(s.model().planes, make_estimator_tables(s.variables), s.names);
    // An empty box ends like no hits: a zero estimate with Low trust.
    EXPECT_EQ(v.estimate, 0.0);
    EXPECT_EQ(v.trust, TrustLevel::Low);
}

}  // namespace
}  // namespace kestrova
