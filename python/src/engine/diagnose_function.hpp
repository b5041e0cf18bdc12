// diagnose: likely mistakes in a scenario text, with their places.
#pragma once

#include <Python.h>

namespace kestrova::engine {

PyObject* diagnose_function(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace kestrova::engine
