/*
 * Builds the starting attribute map from variable definitions and applies a set of effects to
 * produce a successor map. Each effect whose target exists takes the input map's reading of the
 * target and of its operand, which is a constant or another variable's reading. It combines them
 * through effect_result and stores the result with store_number.
 */
#include "compiler/effects.hpp"

#include <string>
#include <variant>

#include "compiler/effect_arithmetic.hpp"
#include "compiler/state_space.hpp"

namespace kestrova {

AttributeMap get_initial_attributes(const NamedMap<VariableDefinition>& variables) {
    AttributeMap attributes;
    attributes.reserve(variables.size());
    // Non-numeric initial values are kept as they are and read as missing through numeric_reading.
    for (const auto& [name, definition] : variables) attributes.emplace(name, definition.initial);
    return attributes;
}

AttributeMap apply_effects(const AttributeMap& attributes, const NamedMap<Effect>& effects) {
    AttributeMap result = attributes;
    for (const auto& [name, effect] : effects) {
        const auto target = result.find(name);
        if (target == result.end()) continue;  // effects never create variables
        // Reads come from the input map only, so the entries act simultaneously.
        const double current = numeric_reading(attributes, name).value_or(0.0);
        double operand = 0.0;
        if (const auto* number = std::get_if<double>(&effect.value)) {
            operand = *number;
        } else {
            operand =
                numeric_reading(attributes, std::get<std::string>(effect.value)).value_or(0.0);
        }
        // Non-finite results, such as an infinity from Multiply, are stored as null.
        target->second = store_number(effect_result(effect.op, current, operand));
    }
    return result;
}

}  // namespace kestrova
