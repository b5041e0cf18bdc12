// analyse_request: a hosted request body analysed with the lock released.
#pragma once

#include <Python.h>

namespace kestrova::engine {

PyObject* analyse_request_function(PyObject* module, PyObject* args, PyObject* kwargs);

}  // namespace kestrova::engine
