// The exception types of the engine module and the raising of each.
#pragma once

#include <Python.h>

#include "pipeline/request_analysis.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova::engine {

// Creates Rejected, DeadlineExceeded and Cancelled and adds them to `module`.
bool add_exception_types(PyObject* module);

// Each raises and returns nullptr.
PyObject* raise_rejected(const RequestRejection& rejection);
PyObject* raise_stopped(StopReason reason);

}  // namespace kestrova::engine
