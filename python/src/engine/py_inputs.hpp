// Converting call arguments into plain C++ values, copied, so the analysis can run
// without the interpreter lock. Each returns false with a Python exception set.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

#include "pipeline/engine_limits.hpp"
#include "pipeline/run_control.hpp"

namespace kestrova::engine {

// Any object with the buffer interface (bytes, bytearray, memoryview).
bool copy_bytes(PyObject* object, const char* name, std::string& out);
// A str (as UTF-8) or a bytes-like object.
bool copy_text(PyObject* object, const char* name, std::string& out);
// None is absent; otherwise anything float() accepts.
bool read_budget(PyObject* object, std::optional<double>& out);
// Neither may be negative.
bool read_limits(Py_ssize_t max_variables, Py_ssize_t max_horizon, EngineLimits& out);
// `timeout` in seconds from now (None: none; far ones capped at a year).
bool read_deadline(PyObject* timeout, std::optional<RunControl::Clock::time_point>& out);
// `timeout` as read_deadline, `cancel` a CancelToken or None.
bool read_control(PyObject* timeout, PyObject* cancel, RunControl& out);

}  // namespace kestrova::engine
