// The exception types of the engine module and the raising of each.
#pragma once

#include <Python.h>

#include <exception>

#include "pipeline/request_analysis.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova::engine {

// Creates Rejected, DeadlineExceeded and Cancelled and adds them to `module`.
bool add_exception_types(PyObject* module);

// Each raises and returns nullptr.
PyObject* raise_rejected(const RequestRejection& rejection);
PyObject* raise_stopped(StopReason reason);

// The exception a failed outcome raises, as an object instead (new reference), or
// nullptr with an error set. `failure` is a C++ exception thrown by the analysis.
PyObject* rejection_exception(const RequestRejection& rejection);
PyObject* stopped_exception(StopReason reason);
PyObject* failure_exception(const std::exception_ptr& failure);

}  // namespace kestrova::engine
