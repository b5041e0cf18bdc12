// A scenario resolved for fast compilation: variables become slots in sorted
// name order, and every name in conditions and effects becomes a slot index,
// so an action step never touches a string.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/conditions.hpp"
#include "compiler/effect_arithmetic.hpp"
#include "json/value.hpp"
#include "scenario/schema.hpp"

namespace kestrova::compiler_detail {

// A variable's value inside the compiler. Non-numbers are either null (a
// non-finite result) or the variable's own non-numeric initial value, which no
// step changes unless an effect names the variable, turning it into a number.
enum class SlotKind : std::uint8_t { Number, Null, Original };

// Eight bytes, as many as a number: the two non-numbers are NaNs with payloads
// of their own, and a number slot never holds a NaN (a non-finite result is
// stored as null), so the bits tell the kind. Half the size of a number beside
// a kind, which halves the rows a compilation writes.
class Slot {
  public:
    constexpr Slot() = default;  // null
    static constexpr Slot of_number(double number) {
        return Slot(std::bit_cast<std::uint64_t>(number));
    }
    static constexpr Slot original() { return Slot(kOriginalBits); }

    constexpr SlotKind kind() const {
        return bits_ == kNullBits       ? SlotKind::Null
               : bits_ == kOriginalBits ? SlotKind::Original
                                        : SlotKind::Number;
    }
    constexpr bool is_number() const { return bits_ != kNullBits && bits_ != kOriginalBits; }
    // Number only.
    constexpr double number() const { return std::bit_cast<double>(bits_); }
    // The same kind, and for numbers the same bits.
    constexpr bool same(const Slot& other) const { return bits_ == other.bits_; }

  private:
    static constexpr std::uint64_t kNullBits = 0x7FF8'0000'0000'0001ULL;
    static constexpr std::uint64_t kOriginalBits = 0x7FF8'0000'0000'0002ULL;
    constexpr explicit Slot(std::uint64_t bits) : bits_(bits) {}
    std::uint64_t bits_ = kNullBits;
};

using Slots = std::vector<Slot>;

inline constexpr std::int32_t kMissingSlot = -1;

struct SlotCondition {
    ParsedCondition::Kind kind = ParsedCondition::Kind::Never;
    std::int32_t slot = kMissingSlot;  // a missing variable reads as 0
    CompareOp op = CompareOp::Equal;
    double number = 0.0;
};

// A precondition piece `slot OP number` as one test without a branch on OP:
// every comparison is a lower bound on sign × (reading − shift), open or closed.
// Negation is exact and reverses order, so `x < n` is `−x > −n`; `x == n`
// (|x − n| < tolerance) is the pair −(x − n) > −tolerance and x − n > −tolerance.
struct SlotComparison {
    std::uint32_t slot = 0;
    bool strict = true;  // `>`; else `>=`
    double sign = 1.0;
    double shift = 0.0;
    double bound = 0.0;
};

struct SlotEffect {
    std::uint32_t target = 0;
    EffectOp op = EffectOp::Add;
    std::int32_t operand_slot = kMissingSlot;  // kMissingSlot: use `constant`
    double constant = 0.0;
};

struct SlotConstraint {
    std::uint32_t slot = 0;
    ConstraintType type = ConstraintType::Threshold;
    Operator op = Operator::Gte;
    double value = 0.0;
};

struct SlotVariable {
    std::string name;
    double discretization = 0.0;
    std::optional<double> min;
    std::optional<double> max;
    json::Value initial;
};

struct CompiledAction {
    std::uint32_t index = 0;     // in Program::actions
    bool never_enabled = false;  // some precondition piece can never hold
    std::vector<SlotComparison> preconditions;
    std::vector<SlotEffect> effects;
    // Every slot that this action's effects or any transition's effects write,
    // ascending; the others leave an action step exactly as they entered it.
    std::vector<std::uint32_t> touched;
    double cost = 0.0;
    std::vector<std::pair<std::string, json::Value>> resource_costs;
};

struct CompiledTransition {
    SlotCondition condition;  // Always for recurring transitions
    std::vector<SlotEffect> effects;
};

struct Program {
    std::vector<SlotVariable> variables;  // ascending bytewise by name
    std::vector<SlotConstraint> hard_constraints;
    std::vector<CompiledAction> actions;
    std::vector<CompiledTransition> transitions;  // in application order
    Slots initial;
};

Program build_program(const VibeSchema& schema);

// The numeric reading of a slot, 0 for non-numbers.
inline double reading_or_zero(const Slot& slot) {
    return slot.is_number() ? slot.number() : 0.0;
}

// Number storing: finite values as numbers, anything else as null.
inline Slot stored(double value) {
    if (!std::isfinite(value)) return Slot{};
    return Slot::of_number(value);
}

// Inline, like write_slot_effects: both run once or more per action step.
inline bool holds(const SlotCondition& condition, const Slot* slots) {
    switch (condition.kind) {
        case ParsedCondition::Kind::Always:
            return true;
        case ParsedCondition::Kind::Never:
            return false;
        case ParsedCondition::Kind::Compare: {
            const double left =
                condition.slot == kMissingSlot ? 0.0 : reading_or_zero(slots[condition.slot]);
            return compare_numbers(condition.op, left, condition.number);
        }
    }
    return false;
}
// Whether `comparison` holds for `value` in its slot.
inline bool holds_for(const SlotComparison& comparison, const Slot& value) {
    const double d = (reading_or_zero(value) - comparison.shift) * comparison.sign;
    return (d > comparison.bound) | (!comparison.strict & (d == comparison.bound));
}
inline bool holds(const SlotComparison& comparison, const Slot* slots) {
    return holds_for(comparison, slots[comparison.slot]);
}
// Whether an action may step from a state with these values.
inline bool enabled(const CompiledAction& action, const Slot* slots) {
    if (action.never_enabled) return false;
    for (const SlotComparison& comparison : action.preconditions) {
        if (!holds(comparison, slots)) return false;
    }
    return true;
}
// A state that breaks a hard constraint is kept but not expanded.
bool breaks_some_hard_constraint(const Program& program, const Slot* slots);
inline bool breaks_hard_constraint(const Program& program, const Slot* slots) {
    return !program.hard_constraints.empty() && breaks_some_hard_constraint(program, slots);
}
// The value an effect gives its target slot, reading from `in`.
inline Slot effect_value(const SlotEffect& effect, const Slot* in) {
    const double current = reading_or_zero(in[effect.target]);
    const double operand = effect.operand_slot == kMissingSlot
                               ? effect.constant
                               : reading_or_zero(in[effect.operand_slot]);
    return stored(effect_result(effect.op, current, operand));
}
// Writes each effect's result into its target slot of `out`; every read comes
// from `in`, so with `out` a copy of `in` this applies the effects at once.
inline void write_slot_effects(const std::vector<SlotEffect>& effects, const Slot* in, Slot* out) {
    for (const SlotEffect& effect : effects) out[effect.target] = effect_value(effect, in);
}
// A number after an action step: snapped to the discretization, then clamped.
Slot snap_and_clamp(const SlotVariable& variable, double number);

}  // namespace kestrova::compiler_detail
