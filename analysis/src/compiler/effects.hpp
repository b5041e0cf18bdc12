// Attribute maps of the string-keyed state space: the initial one, and the
// effects of an action or transition applied to one.
#pragma once

#include "compiler/state_space.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

// Every variable at its `initial` value, unchanged (kinds kept, nothing snapped).
AttributeMap get_initial_attributes(const NamedMap<VariableDefinition>& variables);

// The entries act simultaneously, each reading `attributes`; effects never
// create variables.
AttributeMap apply_effects(const AttributeMap& attributes, const NamedMap<Effect>& effects);

}  // namespace kestrova
