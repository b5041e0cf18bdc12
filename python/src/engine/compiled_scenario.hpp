// CompiledScenario: one scenario compiled once, for exact budget questions and
// many analyses.
#pragma once

#include <Python.h>

namespace kestrova::engine {

bool add_compiled_scenario_type(PyObject* module);

}  // namespace kestrova::engine
