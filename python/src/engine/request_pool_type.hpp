// RequestPool: the engine's own analysis threads, for an event loop that watches one
// file descriptor and collects finished analyses in batches.
#pragma once

#include <Python.h>

namespace kestrova::engine {

bool add_request_pool_type(PyObject* module);

}  // namespace kestrova::engine
