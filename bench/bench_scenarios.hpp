// Scenarios shared by the C++ benchmarks, written as scenario documents and
// read by the real reader.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "scenario/scenario_reader.hpp"

namespace kestrova::bench {

inline VibeSchema read(const std::string& text) {
    ScenarioReadResult r = read_scenario(text);
    if (!r.schema) {
        std::fprintf(stderr, "bench scenario does not read: %s\n", r.error.c_str());
        std::exit(1);
    }
    return *r.schema;
}

inline std::string document(std::size_t horizon, const std::string& resources,
                            const std::string& variables, const std::string& actions,
                            const std::string& constraints = "[]") {
    std::string out = R"({"version":"1","metadata":{"name":"bench"},"time":{"type":"discrete",)";
    out.append(R"("horizon":)").append(std::to_string(horizon)).append("},");
    out.append(R"("resources":)").append(resources).append(",");
    out.append(R"("variables":)").append(variables).append(",");
    out.append(R"("actions":)").append(actions).append(",");
    out.append(R"("transitions":[],"constraints":)").append(constraints).append(",");
    out.append(
        R"("goal":{"type":"threshold","conditions":[{"variable":"a","operator":"gte","value":5}]}})");
    return out;
}

// An action that adds `step` to `variable` at `cost` units of the resource "time".
inline std::string step_action(const char* variable, int step, int cost, const char* precondition) {
    std::string out = R"({"name":"step","cost":{"time":)";
    out.append(std::to_string(cost)).append(R"(},"effects":{")").append(variable);
    out.append(R"(":{"op":"add","value":)").append(std::to_string(step)).append("}}");
    if (*precondition) out.append(R"(,"preconditions":[")").append(precondition).append(R"("])");
    return out.append("}");
}

// Variables a, b, c, d, e with the given definition body each.
inline std::string five_variables(const char* a_body, const char* other_body) {
    std::string vars = "{";
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        if (vars.size() > 1) vars += ",";
        vars.append("\"").append(name).append("\":").append(*name == 'a' ? a_body : other_body);
    }
    return vars + "}";
}

// A JSON array of the given action documents.
inline std::string action_list(std::initializer_list<std::string> actions) {
    std::string out = "[";
    for (const std::string& action : actions) {
        if (out.size() > 1) out += ",";
        out += action;
    }
    return out + "]";
}

// The worst local case: five variables on 0..9 and eight stepping actions,
// horizon 12. 100000 grid points, so compilation stops at the expansion limit;
// the score puts it in Continuous mode.
inline VibeSchema worst_case() {
    const char* digit = R"({"type":"int","initial":0,"min":0,"max":9,"discretization":1})";
    const std::string actions =
        action_list({step_action("a", 1, 1, "a < 9"), step_action("a", -1, 1, "a > 0"),
                     step_action("b", 1, 2, "b < 9"), step_action("b", -1, 1, "b > 0 && a > 0"),
                     step_action("c", 1, 3, ""), step_action("d", 1, 1, "d <= 8"),
                     step_action("e", 1, 2, "true"), step_action("c", -2, 1, "c >= 2")});
    return read(
        document(12, R"({"time":{"initial":40,"min":0}})", five_variables(digit, digit), actions));
}

// A Discrete case that reaches the expansion limit: a has a lower bound only
// (it counts 100 in the score), b to e are switches on 0..1 (they count 1), so
// the score is 2.0 x 100 x 12 = 2400, while a climbs without end.
inline VibeSchema discrete_limit_case() {
    const char* open = R"({"type":"int","initial":0,"min":0,"discretization":1})";
    const char* flag = R"({"type":"int","initial":0,"min":0,"max":1,"discretization":1})";
    const std::string actions =
        action_list({step_action("a", 1, 1, ""), step_action("a", 3, 2, "b > 0"),
                     step_action("a", -1, 1, "a > 0"), step_action("b", 1, 1, "b < 1"),
                     step_action("b", -1, 2, "b > 0 && c > 0"), step_action("c", 1, 3, ""),
                     step_action("d", 1, 1, "true"), step_action("e", 1, 2, "a >= 5")});
    return read(
        document(12, R"({"time":{"initial":40,"min":0}})", five_variables(open, flag), actions));
}

}  // namespace kestrova::bench
