/*
 * Tests ScenarioCompiler::compile by building VibeSchema values with small builder helpers,
 * compiling them, and checking state identifiers, transition order, costs and attribute kinds.
 * Most tests also compare the result with reference::compile through expect_same_space, and with
 * compile_state_graph through expect_same_graph. expect_same_graph maps the bare graph's numbered
 * states back to identifiers by their rank among the sorted identifiers. The random test uses a
 * fixed seed, so every run builds the same 300 scenarios and a failing round can be reproduced
 * from its SCOPED_TRACE number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/compiler_graph.hpp"
#include "compiler/compiler_program.hpp"
#include "compiler/effects.hpp"
#include "compiler/state_space.hpp"
#include "example_schemas.hpp"
#include "reference_compile.hpp"
#include "scenario/scenario_reader.hpp"

namespace kestrova {
namespace {

using EffectList = std::vector<std::pair<std::string, Effect>>;
using CostList = std::vector<std::pair<std::string, double>>;

// Builds a variable whose initial value may be any JSON kind: number, bool, string, array or null.
// The defaults are a discretization of 1.0 and no min or max bound.
VariableDefinition variable(json::Value initial, double discretization = 1.0,
                            std::optional<double> min = std::nullopt,
                            std::optional<double> max = std::nullopt) {
    VariableDefinition v;
    v.initial = std::move(initial);
    v.discretization = discretization;
    v.min = min;
    v.max = max;
    return v;
}

// Entries are assigned in list order, and the tests rely on that order, for example to show that a
// transition's effects all read the values from before the transition.
NamedMap<Effect> effect_map(const EffectList& effects) {
    NamedMap<Effect> map;
    for (const auto& [name, effect] : effects) map.assign(name, effect);
    return map;
}

// preconditions left as nullopt and an empty vector are both passed through, and both let the
// action step. Costs are assigned in list order, which matters because the fallback cost is the
// first entry.
ActionDefinition action(const EffectList& effects,
                        std::optional<std::vector<std::string>> preconditions = std::nullopt,
                        const CostList& costs = {}) {
    ActionDefinition a;
    a.effects = effect_map(effects);
    a.preconditions = std::move(preconditions);
    for (const auto& [resource, cost] : costs) a.cost.assign(resource, cost);
    return a;
}

// Builds a transition with every field given; the condition may be absent, which the tests use for
// recurring transitions and for the case of a triggered one with no condition.
TransitionDefinition transition(std::string name, TransitionType type, std::int32_t priority,
                                std::optional<std::string> condition, const EffectList& effects) {
    TransitionDefinition t;
    t.name = std::move(name);
    t.type = type;
    t.priority = priority;
    t.condition = std::move(condition);
    t.effects = effect_map(effects);
    return t;
}

// Builds a constraint that is Hard unless told otherwise, with no operator or value; the tests
// show a threshold without them means ">= 0" and a forbidden zone without a value forbids 0.
ConstraintDefinition constraint(ConstraintType type, std::string variable,
                                std::optional<Operator> op = std::nullopt,
                                std::optional<double> value = std::nullopt,
                                ConstraintMode mode = ConstraintMode::Hard) {
    ConstraintDefinition c;
    c.type = type;
    c.mode = mode;
    c.variable = std::move(variable);
    c.op = op;
    c.value = value;
    return c;
}

// Effect whose value is a number; the Set form below is built the same way.
Effect add(double v) {
    return {EffectOp::Add, v};
}
Effect set(double v) {
    return {EffectOp::Set, v};
}

// Variables are assigned in the given order, but identifiers list them by name: {x, mode} prints
// as "mode:...|x:...".
VibeSchema with_variables(std::vector<std::pair<std::string, VariableDefinition>> variables) {
    VibeSchema schema;
    for (auto& [name, definition] : variables) schema.variables.assign(name, std::move(definition));
    return schema;
}

// (from, to) of every transition, in list order.
std::vector<std::pair<std::string, std::string>> edges(const StateSpace& space) {
    // Keeps duplicates and order, so two self-loops on one state show up as two equal pairs.
    std::vector<std::pair<std::string, std::string>> out;
    for (const Transition& t : space.transitions) out.emplace_back(t.from, t.to);
    return out;
}

std::set<std::string> state_ids(const StateSpace& space) {
    // A sorted set, so the comparison ignores discovery order.
    std::set<std::string> ids;
    for (const auto& [id, state] : space.states) ids.insert(id);
    return ids;
}

// Identifiers of states reached from the initial one by one action.
std::string after_one_step(const VibeSchema& schema) {
    // In breadth-first order the first transition leaves the initial state by the first enabled
    // action.
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_FALSE(space.transitions.empty());
    // Returns "" instead of calling front() on an empty list, so the test fails with a message
    // rather than undefined behaviour.
    return space.transitions.empty() ? "" : space.transitions.front().to;
}

void expect_invariants(const StateSpace& space) {
    // Each map key must equal the state's own id and the hash of its attributes, so identifiers
    // are never stale.
    for (const auto& [id, state] : space.states) {
        EXPECT_EQ(id, state.id);
        EXPECT_EQ(hash_state(state.attributes), id);
    }
    // Every transition must join two recorded states and carry a resource cost list, even an empty
    // one.
    for (const Transition& t : space.transitions) {
        EXPECT_TRUE(space.states.contains(t.from)) << t.from;
        EXPECT_TRUE(space.states.contains(t.to)) << t.to;
        EXPECT_TRUE(t.resource_costs.has_value());
    }
}

// The size ASSERTs stop the test before the indexed loops could read past the end of the shorter
// container.
void expect_same_space(const StateSpace& actual, const StateSpace& expected) {
    ASSERT_EQ(actual.states.size(), expected.states.size());
    for (const auto& [id, state] : expected.states) {
        const auto found = actual.states.find(id);
        ASSERT_NE(found, actual.states.end()) << id;
        EXPECT_EQ(found->second.attributes, state.attributes) << id;
    }
    ASSERT_EQ(actual.transitions.size(), expected.transitions.size());
    // Transitions are compared index by index, so the order must match as well as the content.
    for (std::size_t i = 0; i < expected.transitions.size(); ++i) {
        const Transition& a = actual.transitions[i];
        const Transition& e = expected.transitions[i];
        EXPECT_EQ(a.from, e.from) << i;
        EXPECT_EQ(a.to, e.to) << i;
        EXPECT_EQ(a.cost, e.cost) << i;
        EXPECT_EQ(a.resource_costs, e.resource_costs) << i;
    }
}

// The bare graph is compile's state space without its texts: states numbered in
// discovery order from the initial one, identifier ranks in bytewise order, and
// the same transitions in the same order.
void expect_same_graph(const StateGraph& graph, const StateSpace& space,
                       const std::string& initial_id) {
    // The graph must hold exactly as many states as the space, with one identifier rank per state.
    ASSERT_EQ(graph.state_count, space.states.size());
    ASSERT_EQ(graph.identifier_rank.size(), graph.state_count);
    // id_of[k] is the identifier of graph state k: its rank indexes the sorted identifiers. With
    // ids {"x:0.0000","x:1.0000"} and ranks [1,0], state 0 is "x:1.0000".
    std::vector<std::string> sorted_ids;
    for (const auto& entry : space.states) sorted_ids.push_back(entry.first);
    std::sort(sorted_ids.begin(), sorted_ids.end());
    std::vector<std::string> id_of;
    for (const std::uint32_t rank : graph.identifier_rank) id_of.push_back(sorted_ids.at(rank));
    // Distinct identifiers show the ranks are a permutation, not just values in range.
    ASSERT_EQ(std::set<std::string>(id_of.begin(), id_of.end()).size(), id_of.size());
    EXPECT_EQ(id_of[0], initial_id);

    ASSERT_EQ(graph.to.size(), space.transitions.size());
    ASSERT_EQ(graph.cost.size(), space.transitions.size());
    // row_begin has one more entry than there are states: state s's transitions occupy
    // [row_begin[s], row_begin[s+1]), from 0 up to the total transition count.
    ASSERT_EQ(graph.row_begin.size(), graph.state_count + 1);
    EXPECT_EQ(graph.row_begin.front(), 0u);
    EXPECT_EQ(graph.row_begin.back(), graph.to.size());
    ASSERT_TRUE(std::is_sorted(graph.row_begin.begin(), graph.row_begin.end()));
    // State 0 is the initial one, so the next new state must be numbered 1. Each target at or
    // above this counter must equal it exactly, so states are numbered in the order they first
    // appear as targets.
    std::uint32_t discovered = 1;
    std::uint32_t from = 0;
    for (std::size_t i = 0; i < space.transitions.size(); ++i) {
        const Transition& t = space.transitions[i];
        // The rows run in state order, so the transition's row is the first
        // that ends after it.
        while (graph.row_begin[from + 1] <= i) ++from;
        // Checked first because graph.to[i] is then used to index id_of.
        ASSERT_LT(graph.to[i], graph.state_count) << i;
        EXPECT_EQ(id_of[from], t.from) << i;
        EXPECT_EQ(id_of[graph.to[i]], t.to) << i;
        // The costs are compared as bits, so NaN costs match each other and 0.0 and -0.0 count as
        // different, which a double equality test would not give.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(graph.cost[i]), std::bit_cast<std::uint64_t>(t.cost))
            << i;
        // For transitions 0→1, 0→0, 1→2, the targets 1 and 2 each meet the counter in turn; a jump
        // straight from 0 to target 2 would fail.
        if (graph.to[i] >= discovered) {
            EXPECT_EQ(graph.to[i], discovered++) << i;
        }
    }
    // Every state except the initial one must have appeared as a target, so the counter ends at
    // state_count.
    EXPECT_EQ(discovered, graph.state_count);
}

void expect_same_graph(const VibeSchema& schema, const StateSpace& space) {
    // The initial identifier is recomputed from the schema's variables rather than taken from the
    // graph.
    expect_same_graph(compile_state_graph(schema), space,
                      hash_state(get_initial_attributes(schema.variables)));
}

TEST(Compile, NoActionsGivesTheInitialStateAlone) {
    // The initial values are kept unchanged: 1.3 prints with four decimals and the string is
    // quoted.
    VibeSchema schema = with_variables({{"x", variable(1.3)}, {"mode", variable("on")}});
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(state_ids(space), std::set<std::string>{"mode:\"on\"|x:1.3000"});
    EXPECT_TRUE(space.transitions.empty());
    expect_same_graph(schema, space);
}

TEST(Compile, NoVariablesGivesSelfLoopsOnTheEmptyIdentifier) {
    VibeSchema schema;
    // Without variables every state is "". "x == 0" holds and "x > 0" fails because the unknown x
    // reads as 0, and the effect on x adds no attribute. So three of the four actions give
    // self-loops.
    schema.actions = {action({}), action({{"x", add(1.0)}}, std::vector<std::string>{"x == 0"}),
                      action({}, std::vector<std::string>{"x > 0"}),
                      action({}, std::vector<std::string>{})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(state_ids(space), std::set<std::string>{""});
    EXPECT_EQ(edges(space), (std::vector<std::pair<std::string, std::string>>(3, {"", ""})));
    expect_invariants(space);
    expect_same_graph(schema, space);
}

TEST(Compile, InitialValuesAreKeptUnsnappedAndWithTheirKinds) {
    VibeSchema schema = with_variables(
        {{"x", variable(1.3, 1.0)}, {"n", variable(json::Value(std::uint64_t{7}), 5.0)}});
    schema.actions = {action({})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    // An empty action still snaps each number: 1.3 rounds to 1.0, and 7 with discretization 5
    // becomes 5 (7/5 = 1.4 rounds to 1). The initial state alone keeps the raw values.
    EXPECT_EQ(edges(space), (std::vector<std::pair<std::string, std::string>>{
                                {"n:7.0000|x:1.3000", "n:5.0000|x:1.0000"},
                                {"n:5.0000|x:1.0000", "n:5.0000|x:1.0000"}}));
    const AttributeMap& initial = space.states.at("n:7.0000|x:1.3000").attributes;
    // The initial n keeps its unsigned integer kind, while the stepped state holds a double.
    EXPECT_TRUE(std::holds_alternative<std::uint64_t>(initial.at("n").data));
    const AttributeMap& next = space.states.at("n:5.0000|x:1.0000").attributes;
    EXPECT_TRUE(std::holds_alternative<double>(next.at("n").data));
    expect_invariants(space);
}

TEST(Compile, SnappingAndClamping) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        VariableDefinition definition;
        Effect effect;
        const char* expected;
    };
    // A value is divided by the discretization, rounded half away from zero, multiplied back, then
    // clamped to min and then max. For example 1.25/0.5 = 2.5 rounds to 3, giving 1.5. With
    // discretization 0 the value becomes min, then max clamps it, and it becomes null without
    // bounds. Results that are NaN or overflow become null.
    const Case cases[] = {
        {"half rounds away from zero", variable(0.0, 0.5), set(1.25), "x:1.5000"},
        {"negative half rounds away from zero", variable(0.0, 0.5), set(-1.25), "x:-1.5000"},
        {"plain snapping", variable(0.0, 0.25), set(0.3), "x:0.2500"},
        {"clamped to max", variable(0.0, 1.0, std::nullopt, 3.0), set(7.0), "x:3.0000"},
        {"clamped to min after snapping", variable(0.0, 1.0, 0.5), set(0.2), "x:0.5000"},
        {"min above max gives max", variable(0.0, 1.0, 5.0, 2.0), set(3.0), "x:2.0000"},
        {"snapping to negative zero", variable(0.0, 1.0), set(-0.3), "x:-0.0000"},
        {"min 0 turns negative zero into zero", variable(0.0, 1.0, 0.0), set(-0.3), "x:0.0000"},
        {"max -0 keeps negative zero", variable(0.0, 1.0, std::nullopt, -0.0), set(0.0),
         "x:-0.0000"},
        {"discretization 0 gives min", variable(0.0, 0.0, 1.0, 4.0), set(3.0), "x:1.0000"},
        {"discretization 0, min clamped by max", variable(0.0, 0.0, 6.0, 4.0), set(3.0),
         "x:4.0000"},
        {"discretization 0 gives max", variable(0.0, 0.0, std::nullopt, 4.0), set(3.0), "x:4.0000"},
        {"discretization 0 without bounds gives null", variable(0.0, 0.0), set(3.0), "x:null"},
        {"NaN result is null, not clamped", variable(0.0, 1.0, 0.0, 4.0), set(kNaN), "x:null"},
        {"overflow is null", variable(1e308, 1.0), {EffectOp::Multiply, 10.0}, "x:null"},
        {"snapping past the double range is null", variable(0.0, 1e-300), set(1e10), "x:null"},
    };
    // Each case compiles one variable and one action and checks the first successor of the initial
    // state.
    for (const auto& c : cases) {
        VibeSchema schema = with_variables({{"x", c.definition}});
        schema.actions = {action({{"x", c.effect}})};
        EXPECT_EQ(after_one_step(schema), c.expected) << c.label;
    }
}

TEST(Compile, NonNumbersAreLeftAloneUntilAnEffectNamesThem) {
    // flag and label are not numbers: label is never named by an effect and stays as it is, while
    // the effect on flag turns it into the number 0. x has a max of 1, so two flags times two x
    // values give four states.
    VibeSchema schema = with_variables({{"flag", variable(true)},
                                        {"label", variable(json::Array{"a", 1.5})},
                                        {"x", variable(0.0, 1.0, std::nullopt, 1.0)}});
    schema.actions = {action({{"x", add(1.0)}}), action({{"flag", {EffectOp::Affine, 5.0}}})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(state_ids(space), (std::set<std::string>{
                                    "flag:true|label:[\"a\",1.5]|x:0.0000",
                                    "flag:true|label:[\"a\",1.5]|x:1.0000",
                                    "flag:0.0000|label:[\"a\",1.5]|x:0.0000",
                                    "flag:0.0000|label:[\"a\",1.5]|x:1.0000",
                                }));
    // The array survives into a state reached after both actions.
    EXPECT_EQ(space.states.at("flag:0.0000|label:[\"a\",1.5]|x:1.0000").attributes.at("label"),
              json::Value(json::Array{"a", 1.5}));
    expect_invariants(space);
}

TEST(Compile, BreadthFirstOrderAndSelfLoops) {
    // x counts 0..2 (clamped); the second action has no effect.
    VibeSchema schema = with_variables({{"x", variable(0.0, 1.0, 0.0, 2.0)}});
    schema.actions = {action({{"x", add(1.0)}}), action({})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(edges(space), (std::vector<std::pair<std::string, std::string>>{
                                {"x:0.0000", "x:1.0000"},
                                {"x:0.0000", "x:0.0000"},
                                {"x:1.0000", "x:2.0000"},
                                {"x:1.0000", "x:1.0000"},
                                {"x:2.0000", "x:2.0000"},
                                {"x:2.0000", "x:2.0000"},
                            }));
}

TEST(Compile, PreconditionsSeeTheStateBeforeTheAction) {
    // Every entry of the list must hold, and "&&" inside one entry also joins conditions. The
    // incomplete text "x >= 2 &&" never enables its action, so no transition adds 5 to y.
    VibeSchema schema = with_variables({{"x", variable(0.0)}, {"y", variable(0.0)}});
    schema.actions = {
        action({{"x", add(1.0)}}, std::vector<std::string>{"x < 2", "y == 0"}),
        action({{"y", add(1.0)}}, std::vector<std::string>{"x >= 2 && y < 1"}),
        action({{"y", add(5.0)}}, std::vector<std::string>{"x >= 2 &&"}),
    };
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(edges(space), (std::vector<std::pair<std::string, std::string>>{
                                {"x:0.0000|y:0.0000", "x:1.0000|y:0.0000"},
                                {"x:1.0000|y:0.0000", "x:2.0000|y:0.0000"},
                                {"x:2.0000|y:0.0000", "x:2.0000|y:1.0000"},
                            }));
}

// A slot's eight bytes keep its kind and every number's bits, NaNs and -0.0
// among them, apart from the two non-numbers.
TEST(Compile, SlotsKeepKindAndBits) {
    using compiler_detail::Slot;
    using compiler_detail::SlotKind;
    // A default Slot is Null and original() is a separate kind; same() tells them apart.
    EXPECT_EQ(Slot{}.kind(), SlotKind::Null);
    EXPECT_EQ(Slot::original().kind(), SlotKind::Original);
    EXPECT_FALSE(Slot{}.same(Slot::original()));
    // Each of these numbers, including infinities and NaNs of either sign, must come back with
    // identical bits.
    for (const double v : {0.0, -0.0, 1.5, -1e308, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), -std::nan("")}) {
        const Slot slot = Slot::of_number(v);
        EXPECT_EQ(slot.kind(), SlotKind::Number) << v;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(slot.number()), std::bit_cast<std::uint64_t>(v));
        EXPECT_FALSE(slot.same(Slot{})) << v;
        EXPECT_FALSE(slot.same(Slot::original())) << v;
    }
    // same() compares bits, so the two signed zeros are different slots.
    EXPECT_FALSE(Slot::of_number(0.0).same(Slot::of_number(-0.0)));
    // Storing makes any non-finite result null.
    EXPECT_EQ(compiler_detail::stored(std::nan("")).kind(), SlotKind::Null);
    EXPECT_EQ(compiler_detail::stored(-std::numeric_limits<double>::infinity()).kind(),
              SlotKind::Null);
}

// The compiled preconditions decide exactly as the one comparison does, at
// the edges too: signed zeros, the equality tolerance, infinities, NaN and
// values that are not numbers (they read as 0).
TEST(Compile, CompiledPreconditionsCompareAsTheComparisonDoes) {
    // Each operator and constant gets its own program, and that program is evaluated directly
    // against compare_numbers over edge values: signed zeros, values near the 1e-6 equality
    // tolerance, infinities and NaN.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        CompareOp op;
    } ops[] = {{">", CompareOp::Greater},
               {"<", CompareOp::Less},
               {">=", CompareOp::GreaterEqual},
               {"<=", CompareOp::LessEqual},
               {"==", CompareOp::Equal}};
    const double numbers[] = {-1.0, 0.0, 2.5, 1e-6};
    const double values[] = {-1.0,      -0.0,      0.0,        1e-7,        -1e-7,    9.9999e-7,
                             1e-6,      2e-6,      2.5,        2.5000005,   2.499999, 2.4999989,
                             -1.000001, kInfinity, -kInfinity, std::nan("")};
    for (const auto& op : ops) {
        for (const double n : numbers) {
            VibeSchema schema = with_variables({{"x", variable(0.0)}});
            schema.actions = {action(
                {{"x", add(1.0)}},
                std::vector<std::string>{"x " + std::string(op.text) + " " + std::to_string(n)})};
            const compiler_detail::Program program = compiler_detail::build_program(schema);
            // The condition text holds std::to_string(n), six decimals, so the expected constant
            // is that text parsed back; 1e-6 becomes "0.000001".
            const double number = std::stod(std::to_string(n));
            for (const double x : values) {
                const compiler_detail::Slot slot = compiler_detail::Slot::of_number(x);
                // enabled reads the state's slots through a pointer; with the single variable x
                // the array is just this slot.
                EXPECT_EQ(compiler_detail::enabled(program.actions[0], &slot),
                          compare_numbers(op.op, x, number))
                    << "x = " << x << " " << op.text << " " << n;
            }
            const compiler_detail::Slot null_slot;  // null
            // A null slot must compare as 0 does.
            EXPECT_EQ(compiler_detail::enabled(program.actions[0], &null_slot),
                      compare_numbers(op.op, 0.0, number))
                << "null " << op.text << " " << n;
        }
    }
}

// A name that is no variable reads as 0 in every state, so its comparison
// either always or never lets the action step.
TEST(Compile, PreconditionsOnNoVariableReadZero) {
    VibeSchema schema = with_variables({{"x", variable(0.0, 1.0, 0.0, 2.0)}});
    // From x:0 only the first action holds, giving x:1, because "ghost > 0" is false. From x:1, "x
    // < 1" fails and the third action fires, where 1 + 2 is clamped to 2. At x:2 the third action
    // repeats as a self-loop.
    schema.actions = {
        action({{"x", add(1.0)}}, std::vector<std::string>{"ghost < 1", "x < 1"}),
        action({{"x", add(2.0)}}, std::vector<std::string>{"ghost > 0"}),
        action({{"x", add(2.0)}}, std::vector<std::string>{"x >= 1 && ghost == 0"}),
    };
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(edges(space), (std::vector<std::pair<std::string, std::string>>{
                                {"x:0.0000", "x:1.0000"},
                                {"x:1.0000", "x:2.0000"},
                                {"x:2.0000", "x:2.0000"},
                            }));
    expect_same_graph(schema, space);
}

TEST(Compile, HardConstraintsStopExpansion) {
    // A state that breaks a hard constraint is still recorded as a state but gets no outgoing
    // transitions. x is clamped to [-2, 12].
    struct Case {
        const char* label;
        ConstraintDefinition constraint;
        double start;
        double step;
        std::set<std::string> expanded;  // states with outgoing transitions
    };
    // Example: for non_negative from 1 with step -1, 1 leads to 0 and 0 leads to -1. The state -1
    // is recorded but not expanded, so only 1 and 0 appear as sources. A soft constraint blocks
    // nothing, so every state from 8 through 12 is expanded, and 12 loops on itself.
    const Case cases[] = {
        {"non_negative",
         constraint(ConstraintType::NonNegative, "x"),
         1.0,
         -1.0,
         {"x:1.0000", "x:0.0000"}},
        {"threshold lt 10",
         constraint(ConstraintType::Threshold, "x", Operator::Lt, 10.0),
         8.0,
         1.0,
         {"x:8.0000", "x:9.0000"}},
        {"soft threshold is ignored",
         constraint(ConstraintType::Threshold, "x", Operator::Lt, 10.0, ConstraintMode::Soft),
         8.0,
         1.0,
         {"x:8.0000", "x:9.0000", "x:10.0000", "x:11.0000", "x:12.0000"}},
        {"threshold defaults to gte 0",
         constraint(ConstraintType::Threshold, "x"),
         1.0,
         -1.0,
         {"x:1.0000", "x:0.0000"}},
        {"threshold eq within 1e-6",
         constraint(ConstraintType::Threshold, "x", Operator::Eq, 8.0),
         8.0,
         1.0,
         {"x:8.0000"}},
        {"threshold gt",
         constraint(ConstraintType::Threshold, "x", Operator::Gt, 9.0),
         11.0,
         -1.0,
         {"x:11.0000", "x:10.0000"}},
        {"threshold lte",
         constraint(ConstraintType::Threshold, "x", Operator::Lte, 10.0),
         9.0,
         1.0,
         {"x:9.0000", "x:10.0000"}},
        {"forbidden_zone without value forbids 0",
         constraint(ConstraintType::ForbiddenZone, "x"),
         2.0,
         -1.0,
         {"x:2.0000", "x:1.0000"}},
        {"forbidden_zone at 9",
         constraint(ConstraintType::ForbiddenZone, "x", std::nullopt, 9.0),
         8.0,
         1.0,
         {"x:8.0000"}},
        {"the initial state is tested too",
         constraint(ConstraintType::Threshold, "x", Operator::Lt, 5.0),
         8.0,
         1.0,
         {}},
        {"a missing variable skips the constraint",
         constraint(ConstraintType::NonNegative, "y"),
         8.0,
         1.0,
         {"x:8.0000", "x:9.0000", "x:10.0000", "x:11.0000", "x:12.0000"}},
    };
    for (const auto& c : cases) {
        VibeSchema schema = with_variables({{"x", variable(c.start, 1.0, -2.0, 12.0)}});
        schema.actions = {action({{"x", add(c.step)}})};
        schema.constraints = {c.constraint};
        const StateSpace space = ScenarioCompiler::compile(schema);
        // States that appear as a transition's source are the expanded ones.
        std::set<std::string> expanded;
        std::set<std::string> targets;
        for (const Transition& t : space.transitions) {
            expanded.insert(t.from);
            targets.insert(t.to);
        }
        EXPECT_EQ(expanded, c.expanded) << c.label;
        // Every state but the initial one is the target of some transition.
        for (const auto& id : state_ids(space)) {
            if (id != hash_state(get_initial_attributes(schema.variables))) {
                EXPECT_TRUE(targets.contains(id)) << c.label << " " << id;
            }
        }
    }
}

TEST(Compile, HardConstraintsSkipNonNumbers) {
    // A string and a null are not numbers, so neither hard constraint applies to them.
    VibeSchema schema = with_variables({{"s", variable("text")}, {"n", variable(nullptr)}});
    schema.actions = {action({})};
    schema.constraints = {constraint(ConstraintType::NonNegative, "s"),
                          constraint(ConstraintType::ForbiddenZone, "n")};
    // Expanded: the self-loop is there although null or text would "read as 0".
    EXPECT_EQ(ScenarioCompiler::compile(schema).transitions.size(), 1u);
}

TEST(Compile, TransitionsReactInPriorityThenNameOrder) {
    struct Case {
        const char* label;
        std::vector<TransitionDefinition> transitions;
        const char* expected;
    };
    // Transitions run after the action in ascending priority, then bytewise name order, and equal
    // keys keep list order. Example: "priority -1 before 2" adds 1 to y (0 → 1), then multiplies
    // it by 3, giving 3. A triggered condition sees the action and earlier transitions. It is read
    // whole, so "x > 1 && x > 0" is false, and with no condition it never fires.
    const auto recurring = TransitionType::Recurring;
    const auto triggered = TransitionType::Triggered;
    // The action sets x to 2.
    const Case cases[] = {
        {"recurring applies after every action",
         {transition("t", recurring, 0, {}, {{"y", add(1)}})},
         "x:2.0000|y:1.0000"},
        {"triggered sees the action's effects",
         {transition("t", triggered, 0, "x > 1", {{"y", set(5)}})},
         "x:2.0000|y:5.0000"},
        {"triggered false",
         {transition("t", triggered, 0, "x > 3", {{"y", set(5)}})},
         "x:2.0000|y:0.0000"},
        {"triggered sees earlier transitions",
         {transition("b", triggered, 0, "x > 3", {{"y", set(5)}}),
          transition("a", recurring, 0, {}, {{"x", add(2)}})},
         "x:4.0000|y:5.0000"},
        {"later transitions are not seen",
         {transition("a", triggered, 0, "x > 3", {{"y", set(5)}}),
          transition("b", recurring, 0, {}, {{"x", add(2)}})},
         "x:4.0000|y:0.0000"},
        {"priority -1 before 2",
         {transition("z", recurring, 2, {}, {{"y", {EffectOp::Multiply, 3.0}}}),
          transition("a", recurring, -1, {}, {{"y", add(1)}})},
         "x:2.0000|y:3.0000"},
        {"equal priority: a before b",
         {transition("b", recurring, 1, {}, {{"y", {EffectOp::Multiply, 3.0}}}),
          transition("a", recurring, 1, {}, {{"y", add(1)}})},
         "x:2.0000|y:3.0000"},
        {"a prefix sorts first",
         {transition("ab", recurring, 1, {}, {{"y", {EffectOp::Multiply, 3.0}}}),
          transition("a", recurring, 1, {}, {{"y", add(1)}})},
         "x:2.0000|y:3.0000"},
        {"equal priority and name keep document order",
         {transition("a", recurring, 1, {}, {{"y", add(1)}}),
          transition("a", recurring, 1, {}, {{"y", {EffectOp::Multiply, 3.0}}})},
         "x:2.0000|y:3.0000"},
        {"triggered without condition never applies",
         {transition("t", triggered, 0, {}, {{"y", set(5)}})},
         "x:2.0000|y:0.0000"},
        {"condition is never split at &&",
         {transition("t", triggered, 0, "x > 1 && x > 0", {{"y", set(5)}})},
         "x:2.0000|y:0.0000"},
        {"condition true",
         {transition("t", triggered, 0, "true", {{"y", set(5)}})},
         "x:2.0000|y:5.0000"},
        {"transition effects read simultaneously",
         {transition("t", recurring, 0, {},
                     {{"x", set(9)}, {"y", {EffectOp::Set, std::string("x")}}})},
         "x:9.0000|y:2.0000"},
    };
    // x and y start at 0, and the single action sets x to 2 before the transitions react.
    for (const auto& c : cases) {
        VibeSchema schema = with_variables({{"x", variable(0.0)}, {"y", variable(0.0)}});
        schema.actions = {action({{"x", set(2.0)}})};
        schema.transitions = c.transitions;
        EXPECT_EQ(after_one_step(schema), c.expected) << c.label;
    }
}

TEST(Compile, CostsComeFromThePrimaryResource) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    VibeSchema schema;
    schema.resources.assign("time", ResourceDefinition{});
    schema.resources.assign("fuel", ResourceDefinition{});
    // Resource "time" is declared first and is the primary one. The second action has no time
    // entry, so its cost is its first entry, fuel 4; with no entries the cost is 0.
    schema.actions = {action({}, std::nullopt, {{"fuel", 2.0}, {"time", 3.0}}),
                      action({}, std::nullopt, {{"fuel", 4.0}, {"money", 1.0}}),
                      action({}, std::nullopt, {}),
                      action({}, std::nullopt, {{"time", kInf}, {"fuel", -1.0}})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    ASSERT_EQ(space.transitions.size(), 4u);
    using Costs = std::vector<std::pair<std::string, json::Value>>;
    EXPECT_EQ(space.transitions[0].cost, 3.0);
    EXPECT_EQ(space.transitions[0].resource_costs, (Costs{{"fuel", 2.0}, {"time", 3.0}}));
    EXPECT_EQ(space.transitions[1].cost, 4.0);  // first entry when the primary one is missing
    EXPECT_EQ(space.transitions[2].cost, 0.0);
    EXPECT_EQ(space.transitions[2].resource_costs, Costs{});
    EXPECT_EQ(space.transitions[3].cost, kInf);
    // resource_costs keeps the action's entry order; the infinite time cost is kept as the
    // transition cost but listed as null.
    EXPECT_EQ(space.transitions[3].resource_costs, (Costs{{"time", nullptr}, {"fuel", -1.0}}));
}

TEST(Compile, WithoutResourcesTheCostNamedDefaultIsThePrimaryOne) {
    struct Case {
        const char* label;
        std::vector<std::string> resources;
        CostList costs;
        double expected;
    };
    // Without resources the primary one is named "default"; with resources, a "default" entry
    // counts only when no primary entry exists, and then only as the first entry.
    const std::vector<Case> cases = {
        {"no resources, no default entry", {}, {{"other", -2.0}, {"more", 7.0}}, -2.0},
        {"no resources, default entry not first", {}, {{"other", -2.0}, {"default", 0.25}}, 0.25},
        {"no resources, default entry first", {}, {{"default", 0.5}, {"other", 3.0}}, 0.5},
        {"no resources, no costs", {}, {}, 0.0},
        {"resources, default entry not the primary",
         {"time", "default"},
         {{"default", 0.25}, {"time", 3.0}},
         3.0},
        {"resources, only a default entry", {"time"}, {{"default", 0.25}, {"other", 1.0}}, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VibeSchema schema;
        for (const std::string& name : c.resources) {
            schema.resources.assign(name, ResourceDefinition{});
        }
        schema.actions = {action({}, std::nullopt, c.costs)};
        const StateSpace space = ScenarioCompiler::compile(schema);
        ASSERT_EQ(space.transitions.size(), 1u);
        EXPECT_EQ(space.transitions[0].cost, c.expected);
        // The reference compiler and the bare graph must give the same cost as compile.
        EXPECT_EQ(reference::compile(schema).transitions.at(0).cost, c.expected);
        EXPECT_EQ(compile_state_graph(schema).cost.at(0), c.expected);
    }
}

TEST(Compile, ExpansionStopsAtFiveThousandStates) {
    // x has no bounds, so each step finds a new state. Expansion stops with 5000 states, x from 0
    // to 4999, so x:4999 is never expanded and 4999 transitions remain.
    VibeSchema schema = with_variables({{"x", variable(0.0)}});
    schema.actions = {action({{"x", add(1.0)}})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(space.states.size(), 5000u);
    EXPECT_EQ(space.transitions.size(), 4999u);
    EXPECT_TRUE(space.states.contains("x:4999.0000"));
    EXPECT_EQ(space.transitions.back().from, "x:4998.0000");

    // Successors found while expanding the last queued states are all kept.
    schema.actions.push_back(action({{"x", add(1000.0)}}));
    // With the second action, each of the 4999 expanded states adds up to two successors, so the
    // count goes past 5000 while the expanded count stays at 4999.
    const StateSpace wide = ScenarioCompiler::compile(schema);
    std::set<std::string> expanded;
    for (const Transition& t : wide.transitions) expanded.insert(t.from);
    EXPECT_EQ(expanded.size(), 4999u);
    EXPECT_GT(wide.states.size(), 5000u);
    expect_invariants(wide);
    expect_same_space(wide, reference::compile(schema));
    expect_same_graph(schema, wide);
}

TEST(Compile, StatesMergeByIdentifier) {
    // 0.00004 and 0.00003 both print as 0.0000: the values found first are the
    // state's, and later steps start from them.
    VibeSchema schema = with_variables({{"x", variable(1.0, 0.00001)}});
    // 0.00004 is recorded first under "x:0.0000", and the set to 0.00003 merges into that state.
    // The third action is enabled only if x > 0.000035, which holds for the kept 0.00004, so
    // "x:7.0000" proves the stored value is used.
    schema.actions = {
        action({{"x", set(0.00004)}}), action({{"x", set(0.00003)}}),
        action({{"x", set(7.0)}}, std::vector<std::string>{"x < 0.5 && x > 0.000035"})};
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_EQ(state_ids(space), (std::set<std::string>{"x:1.0000", "x:0.0000", "x:7.0000"}));
    EXPECT_NEAR(space.states.at("x:0.0000").attributes.at("x").as_double(), 0.00004, 1e-12);
    expect_same_space(space, reference::compile(schema));
}

// x takes 0.00001 in one state (y 0) and 0.00003 in another (y 1); both print
// as 0.0000. `last` is a fourth action that tells the two apart.
VibeSchema values_that_print_alike(ActionDefinition last) {
    // From x=1, y=0: the first action gives x=0.00001 with y 0; the second gives y=1 with x still
    // 1; from there the third gives x=0.00003 with y 1. The y values keep the two states apart.
    VibeSchema schema = with_variables({{"x", variable(1.0, 0.00001)}, {"y", variable(0.0)}});
    schema.actions = {action({{"x", set(0.00001)}}, std::vector<std::string>{"y < 0.5"}),
                      action({{"y", set(1.0)}}, std::vector<std::string>{"x > 0.5"}),
                      action({{"x", set(0.00003)}}, std::vector<std::string>{"y > 0.5"}),
                      std::move(last)};
    return schema;
}

TEST(Compile, StepsFromValuesThatPrintAlikeStartFromTheirOwnValue) {
    // Adding 0.00003 gives 0.0000 from the one and 0.0001 from the other.
    const VibeSchema schema = values_that_print_alike(
        action({{"x", add(0.00003)}}, std::vector<std::string>{"x < 0.00005"}));
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_TRUE(state_ids(space).contains("x:0.0000|y:0.0000"));
    EXPECT_TRUE(state_ids(space).contains("x:0.0001|y:1.0000"));
    expect_same_space(space, reference::compile(schema));
    expect_same_graph(schema, space);
}

TEST(Compile, PreconditionsReadTheStatesOwnValueWhenValuesPrintAlike) {
    // "x > 0.00002" holds in the state with 0.00003 only, so the value id
    // alone cannot tell.
    const VibeSchema schema =
        values_that_print_alike(action({{"y", set(2.0)}}, std::vector<std::string>{"x > 0.00002"}));
    const StateSpace space = ScenarioCompiler::compile(schema);
    EXPECT_TRUE(state_ids(space).contains("x:0.0000|y:2.0000"));
    expect_same_space(space, reference::compile(schema));
    expect_same_graph(schema, space);
}

TEST(Compile, ManyActionsStepInProgramOrder) {
    // Past 64 actions the preconditions are evaluated action by action.
    for (const int count : {63, 64, 65, 70}) {
        // Guards alternate between x and y, and every third action adds to y. The counts lie on
        // both sides of 64 so that both evaluation paths are compared with the reference.
        VibeSchema schema = with_variables({{"x", variable(0.0, 1.0)}, {"y", variable(0.0, 1.0)}});
        for (int k = 0; k < count; ++k) {
            const std::string guard = (k % 2 == 0 ? "x < " : "y < ") + std::to_string(k % 5 + 1);
            schema.actions.push_back(action({{k % 3 == 0 ? "y" : "x", add(1.0 + k % 4)}},
                                            std::vector<std::string>{guard}));
        }
        const StateSpace space = ScenarioCompiler::compile(schema);
        expect_same_space(space, reference::compile(schema));
        expect_same_graph(schema, space);
    }
}

// Random small scenarios, checked against the direct implementation.
TEST(Compile, MatchesTheDirectAlgorithmOnRandomScenarios) {
    // The fixed seed makes every run build the same scenarios. pick(n) returns 0 to n-1 by
    // remainder.
    std::mt19937 rng(20240607);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // The names include a lowercase and uppercase pair, a prefix pair "a" and "ab", and one
    // holding '|', the character that joins entries in identifiers.
    const std::vector<std::string> names = {"a", "B", "a_b", "ab", "z|y"};
    const double steps[] = {0.5, 1.0, 0.25, 0.3, 3.0};
    const char* ops[] = {">", "<", ">=", "<=", "==", "!="};
    // One condition in four becomes "true". When count is positive, half of the conditions get a
    // second "&&" clause.
    const auto random_condition = [&](int count) {
        std::string text = names[pick(5)] + " " + ops[pick(6)] + " " + std::to_string(pick(7) - 2);
        if (pick(4) == 0) text = "true";
        if (count > 0 && pick(2) == 0)
            text += " && " + names[pick(5)] + " > " + std::to_string(pick(5) - 2);
        return text;
    };
    // Each call gives one to three effects with an operator cast from 0 to 4. The value is a
    // number from -2 to 2 in steps of 0.5, or a variable name, and one target in six is the
    // undeclared "ghost".
    const auto random_effects = [&]() {
        EffectList effects;
        for (int k = pick(3); k >= 0; --k) {
            const auto op = static_cast<EffectOp>(pick(5));
            EffectValue value = static_cast<double>(pick(9) - 4) * 0.5;
            if (pick(4) == 0) value = names[pick(5)];
            effects.emplace_back(pick(6) == 0 ? "ghost" : names[pick(5)], Effect{op, value});
        }
        return effects;
    };
    for (int round = 0; round < 300; ++round) {
        VibeSchema schema;
        const int variable_count = 1 + pick(4);
        for (int v = 0; v < variable_count; ++v) {
            // The number from -2.1 to 2.1 may be replaced by an unsigned 2, true or "s"; later
            // picks overwrite earlier ones.
            json::Value initial = static_cast<double>(pick(7) - 3) * 0.7;
            if (pick(6) == 0) initial = json::Value(std::uint64_t{2});
            if (pick(8) == 0) initial = true;
            if (pick(10) == 0) initial = "s";
            std::optional<double> min;
            std::optional<double> max;
            // min ranges from -4 to 0 and max from 0 to 5, and either may be absent.
            if (pick(3) != 0) min = static_cast<double>(pick(5) - 4);
            if (pick(3) != 0) max = static_cast<double>(pick(6));
            schema.variables.assign(names[static_cast<std::size_t>(v)],
                                    variable(initial, steps[pick(5)], min, max));
        }
        // Without resources the primary one is named "default".
        const char* resource_names[] = {"r1", "r2", "default"};
        // Zero to two resources are assigned, and a name may repeat.
        for (int k = pick(3); k > 0; --k) {
            schema.resources.assign(resource_names[pick(3)], ResourceDefinition{});
        }
        for (int k = 1 + pick(4); k > 0; --k) {
            std::optional<std::vector<std::string>> pre;
            if (pick(2) == 0) pre = std::vector<std::string>{random_condition(1)};
            // r3 is never declared as a resource. A "default" entry, when added, goes at position
            // 0, 1 or 2, so the fallback rules for the cost are all exercised.
            CostList costs = {{"r1", static_cast<double>(pick(4))},
                              {"r3", static_cast<double>(pick(4))}};
            if (pick(2) == 0) {
                costs.insert(costs.begin() + pick(3),
                             {"default", static_cast<double>(pick(4)) + 0.5});
            }
            schema.actions.push_back(action(random_effects(), pre, costs));
        }
        for (int k = pick(4); k > 0; --k) {
            // The names come from a to c, so equal names with equal priorities (-1 to 1) happen
            // and test stable ordering.
            const auto type = pick(2) ? TransitionType::Recurring : TransitionType::Triggered;
            std::optional<std::string> condition;
            if (pick(4) != 0) condition = random_condition(pick(2));
            schema.transitions.push_back(
                transition(std::string(1, static_cast<char>('a' + pick(3))), type, pick(3) - 1,
                           condition, random_effects()));
        }
        for (int k = pick(3); k > 0; --k) {
            // Type, operator and mode are cast from small integers, so every enumerator from 0 up
            // is used.
            schema.constraints.push_back(constraint(static_cast<ConstraintType>(pick(3)),
                                                    names[pick(5)], static_cast<Operator>(pick(5)),
                                                    static_cast<double>(pick(5) - 1),
                                                    static_cast<ConstraintMode>(pick(2))));
        }
        const StateSpace space = ScenarioCompiler::compile(schema);
        SCOPED_TRACE(round);
        expect_invariants(space);
        expect_same_space(space, reference::compile(schema));
        expect_same_graph(schema, space);
        // Stops at the first failing round, so one fault does not produce hundreds of repeated
        // failures.
        if (HasFailure()) break;
    }
}

TEST(Compile, ExampleScenariosMatchTheDirectAlgorithm) {
    // Every shipped example must compile to at least one transition and agree with both other
    // builders.
    testing::check_example_schemas([](const VibeSchema& schema) {
        const StateSpace space = ScenarioCompiler::compile(schema);
        EXPECT_GT(space.transitions.size(), 0u);
        expect_invariants(space);
        expect_same_space(space, reference::compile(schema));
        expect_same_graph(schema, space);
    });
}

TEST(Compile, ReadScenarioIntegersKeepTheirKindInTheInitialStateOnly) {
    const ScenarioReadResult read = read_scenario(R"({
        "version": "1.0",
        "metadata": {"name": "kinds"},
        "time": {"type": "discrete", "horizon": 2},
        "resources": {},
        "variables": {
            "n": {"type": "int", "initial": -3, "min": -5, "max": 5, "discretization": 1},
            "u": {"type": "int", "initial": 18446744073709551615, "discretization": 1}
        },
        "actions": [{"name": "tick", "cost": {}, "effects": {"n": {"op": "add", "value": 1}}}],
        "transitions": [],
        "constraints": [],
        "goal": {"type": "threshold", "conditions": []}
    })");
    ASSERT_TRUE(read.schema) << read.error;
    const StateSpace space = ScenarioCompiler::compile(*read.schema);
    // The unsigned maximum converts to the double 2^64, hence 18446744073709551616 in the
    // identifier.
    const std::string initial = "n:-3.0000|u:18446744073709551616.0000";
    ASSERT_TRUE(space.states.contains(initial));
    // After reading, n keeps a signed integer kind and u an unsigned one, but only in the initial
    // state.
    EXPECT_TRUE(
        std::holds_alternative<std::int64_t>(space.states.at(initial).attributes.at("n").data));
    EXPECT_TRUE(
        std::holds_alternative<std::uint64_t>(space.states.at(initial).attributes.at("u").data));
    const std::string next = "n:-2.0000|u:18446744073709551616.0000";
    ASSERT_TRUE(space.states.contains(next));
    // After one step u has been snapped and is held as a double.
    EXPECT_TRUE(std::holds_alternative<double>(space.states.at(next).attributes.at("u").data));
    // n counts from -3 up to its max of 5, which gives nine states; at 5 the add is clamped to a
    // self-loop.
    EXPECT_EQ(space.states.size(), 9u);  // n from -3 up to 5
}

}  // namespace
}  // namespace kestrova
