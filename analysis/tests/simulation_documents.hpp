// Scenario documents built from member texts, for tests that run whole
// analyses: a Doc holds the root members and reads or simulates itself.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/simulate.hpp"
#include "scenario/scenario_reader.hpp"

namespace kestrova::testing {

// Appends instead of operator+ chains, which trip a false -Wrestrict in GCC 12.
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

struct Doc {
    std::string variables = "{}";
    std::string resources = "{}";
    std::string actions = "[]";
    std::string constraints = "[]";
    std::string goal = "[]";
    std::size_t horizon = 4;

    std::string text() const {
        return cat(R"({"version":"1","metadata":{"name":"t"},"time":{"type":"discrete","horizon":)",
                   std::to_string(horizon), R"(},"resources":)", resources, R"(,"variables":)",
                   variables, R"(,"actions":)", actions, R"(,"transitions":[],"constraints":)",
                   constraints, R"(,"goal":{"type":"threshold","conditions":)", goal, "}}");
    }
    VibeSchema schema() const {
        ScenarioReadResult r = read_scenario(text());
        EXPECT_TRUE(r.schema) << r.error << "\n" << text();
        return r.schema ? *r.schema : VibeSchema{};
    }
    SimulationResult run(std::optional<double> budget = std::nullopt) const {
        return simulate(schema(), budget);
    }
};

inline std::string var(const std::string& name, const std::string& body) {
    return cat("\"", name, "\":{\"type\":\"float\",", body, "}");
}

// A JSON object from member texts.
inline std::string obj(std::initializer_list<std::string> members) {
    std::string out = "{";
    for (const std::string& m : members) {
        if (out.size() > 1) out += ',';
        out += m;
    }
    return out + '}';
}

inline std::string vars(
    std::size_t count,
    const std::string& body = R"("initial":0,"min":0,"max":2,"discretization":1)") {
    std::string out = "{";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ",";
        out += var(cat("v", std::to_string(i)), body);
    }
    return out + '}';
}

// The future width of every step of a run.
inline std::vector<std::size_t> widths(const SimulationResult& r) {
    std::vector<std::size_t> out;
    for (const TimelineStep& s : r.timeline) out.push_back(s.future_width);
    return out;
}

}  // namespace kestrova::testing
