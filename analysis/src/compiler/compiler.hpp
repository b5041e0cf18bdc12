// The breadth-first scenario compiler into the string-keyed state space.
#pragma once

#include "compiler/state_space.hpp"
#include "scenario/schema.hpp"

namespace kestrova {

class ScenarioCompiler {
  public:
    // Never fails; new states are queued for expansion only while fewer than
    // kExpansionLimit (5000) states are known.
    static StateSpace compile(const VibeSchema& schema);
};

}  // namespace kestrova
