/*
 * Builds a polytope from the variables' bounds and threshold constraints, then measures it from
 * its centre. build_polytope adds two axis planes per variable, in sorted-name order, plus one
 * plane per usable constraint. It also sets the centre halfway between each variable's bounds and
 * makes the diagonal a unit vector. The measures all rest on boundary_distance, which casts a ray
 * from the centre and takes the nearest plane it meets.
 */
#include "geometry/polytope.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/float_order.hpp"

namespace kestrova {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

PolytopeModel build_polytope(std::span<const std::string> sorted_names,
                             const NamedMap<VariableDefinition>& variables,
                             std::span<const ConstraintDefinition> constraints) {
    PolytopeModel model;
    model.names.assign(sorted_names.begin(), sorted_names.end());
    const std::size_t n = sorted_names.size();
    // At least one dimension, so the vectors never come out empty; with no variables the centre
    // has 0 components and the diagonal has 1.
    const std::size_t dims = std::max<std::size_t>(n, 1);

    model.centre.components.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const VariableDefinition* def = variables.find(sorted_names[j]);
        // A variable with neither min nor max gets the planes -x <= 0 and x <= 1000000, with a
        // centre component of 0.5.
        const double lo = def && def->min ? *def->min : 0.0;
        const double plane_hi = def && def->max ? *def->max : kDefaultPlaneUpper;
        const double centre_hi = def && def->max ? *def->max : kDefaultCentreUpper;
        model.planes.push_back({Vector::unit(dims, j, -1.0), -lo});
        model.planes.push_back({Vector::unit(dims, j, 1.0), plane_hi});
        model.centre.components.push_back((lo + centre_hi) * 0.5);
    }

    for (const ConstraintDefinition& c : constraints) {
        if (!c.op || !c.value) continue;
        // A binary search, so `sorted_names` must be ascending by bytes; a name that is not found
        // adds no plane.
        auto it = std::lower_bound(sorted_names.begin(), sorted_names.end(), c.variable);
        if (it == sorted_names.end() || *it != c.variable) continue;
        const auto j = static_cast<std::size_t>(it - sorted_names.begin());
        switch (*c.op) {
            case Operator::Eq:  // bounds from above only
            case Operator::Lt:
            case Operator::Lte:
                model.planes.push_back({Vector::unit(dims, j, 1.0), *c.value});
                break;
            case Operator::Gt:
            case Operator::Gte:
                model.planes.push_back({Vector::unit(dims, j, -1.0), -*c.value});
                break;
        }
    }

    // Keeps the diagonal at unit length; with 4 variables each component is 0.5.
    const double component = 1.0 / std::sqrt(static_cast<double>(dims));
    model.diagonal.components.assign(dims, component);
    return model;
}

double boundary_distance(const PolytopeModel& model, const Vector& direction) {
    double best = kInfinity;
    for (const ConstraintPlane& plane : model.planes) {
        // Only planes the ray moves towards, by more than kGeometryEpsilon, can be hit. Solving
        // normal . (centre + t * direction) = offset gives t. A centre outside a plane gives a
        // negative t, which wins.
        const double facing = plane.normal.dot(direction);
        if (!(facing > kGeometryEpsilon)) continue;
        best = min_ignoring_nan(best, (plane.offset - plane.normal.dot(model.centre)) / facing);
    }
    return best;
}

double polytope_thickness(const PolytopeModel& model) {
    const Vector& d = model.diagonal;
    const double d_norm = d.norm();
    // Fewer than two variables count as thickness 1.0.
    if (model.names.size() < 2 || d_norm < kGeometryEpsilon) return 1.0;

    const std::size_t dims = d.components.size();
    const double d_norm_squared = d_norm * d_norm;
    double best = kInfinity;
    bool kept_any = false;
    // Each axis is projected off the diagonal: w = e - (e . d / |d|^2) d. Example with 2 axes: e0
    // gives s of about 0.707 and w = (0.5, -0.5), normalised to about (0.707, -0.707). The
    // thickness is the nearest boundary along w or -w over all axes.
    for (std::size_t i = 0; i < dims; ++i) {
        const Vector e = Vector::unit(dims, i);
        const double s = e.dot(d) / d_norm_squared;
        Vector w{std::vector<double>(dims)};
        for (std::size_t k = 0; k < dims; ++k)
            w.components[k] = e.components[k] - s * d.components[k];
        const double w_norm = w.norm();
        if (!(w_norm > kGeometryEpsilon)) continue;
        for (double& c : w.components) c = c / w_norm;
        kept_any = true;
        best = min_ignoring_nan(best, boundary_distance(model, w));
        best = min_ignoring_nan(best, boundary_distance(model, w.negated()));
    }
    return kept_any ? best : 1.0;
}

double diagonal_reach(const PolytopeModel& model) {
    return boundary_distance(model, model.diagonal);
}

double geometric_ratio(const PolytopeModel& model) {
    const double reach = diagonal_reach(model);
    // A zero or infinite reach maps to +inf; a negative reach passes through and gives a negative
    // ratio.
    if (reach == 0.0 || std::isinf(reach)) return kInfinity;
    return model.diagonal.norm() / reach;
}

std::optional<std::string> nearest_bound_variable(const PolytopeModel& model) {
    double best = kInfinity;
    std::optional<std::string> name;
    for (std::size_t j = 0; j < model.names.size(); ++j) {
        for (const ConstraintPlane& plane : model.planes) {
            const auto& normal = plane.normal.components;
            // Only planes leaning mainly on axis j count; the planes made here are unit axis
            // normals. The strict < below keeps the first variable met on ties.
            if (j >= normal.size() || !(std::fabs(normal[j]) > 0.9)) continue;
            const double distance =
                (plane.offset - plane.normal.dot(model.centre)) / plane.normal.norm();
            if (distance < best) {
                best = distance;
                name = model.names[j];
            }
        }
    }
    return name;
}

}  // namespace kestrova
