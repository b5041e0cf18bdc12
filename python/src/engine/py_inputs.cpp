/*
 * Copies Python call arguments into plain C++ values and checks them, so the analysis that follows
 * can run without the lock. Bytes and text are copied into std::string, and budgets and timeouts
 * are read as doubles. Limits are checked for sign, and read_control combines a deadline and a
 * CancelToken flag into a RunControl.
 */
#include "py_inputs.hpp"

#include <chrono>
#include <cmath>

#include "cancel_token.hpp"

namespace kestrova::engine {

namespace {

// "<name> must be <expected>, not <type>"; always false.
bool wrong_type(PyObject* object, const char* name, const char* expected) {
    // Clears whatever error the failed conversion set, so the TypeError below replaces it. If even
    // the type name cannot be fetched, that error is left set instead.
    PyErr_Clear();
    PyObject* type_name = PyType_GetName(Py_TYPE(object));
    if (type_name == nullptr) return false;
    PyErr_Format(PyExc_TypeError, "%s must be %s, not %U", name, expected, type_name);
    Py_DECREF(type_name);
    return false;
}

}  // namespace

bool copy_bytes(PyObject* object, const char* name, std::string& out) {
    Py_buffer view;
    if (PyObject_GetBuffer(object, &view, PyBUF_SIMPLE) != 0) {
        return wrong_type(object, name, "bytes");
    }
    // The bytes are copied before the buffer is released, so `out` stays valid after the Python
    // object changes or goes away.
    out.assign(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    return true;
}

bool copy_text(PyObject* object, const char* name, std::string& out) {
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(object, &size);
        if (text == nullptr) return false;
        out.assign(text, static_cast<std::size_t>(size));
        return true;
    }
    // A bytes-like object is tried next. When that fails, copy_bytes's "must be bytes" error is
    // replaced with one naming both accepted types.
    if (copy_bytes(object, name, out)) return true;
    return wrong_type(object, name, "str or bytes");
}

bool read_budget(PyObject* object, std::optional<double>& out) {
    if (object == nullptr || object == Py_None) {
        out.reset();
        return true;
    }
    const double value = PyFloat_AsDouble(object);
    // -1.0 is also a real value, so only -1.0 together with a pending error counts as failure.
    if (value == -1.0 && PyErr_Occurred()) return false;
    out = value;
    return true;
}

bool read_limits(Py_ssize_t max_variables, Py_ssize_t max_horizon, EngineLimits& out) {
    if (max_variables < 0 || max_horizon < 0) {
        PyErr_SetString(PyExc_ValueError, "max_variables and max_horizon must not be negative");
        return false;
    }
    out.max_variables = static_cast<std::size_t>(max_variables);
    out.max_horizon = static_cast<std::size_t>(max_horizon);
    return true;
}

bool read_deadline(PyObject* timeout, std::optional<RunControl::Clock::time_point>& out) {
    out.reset();
    if (timeout == nullptr || timeout == Py_None) return true;
    const double seconds = PyFloat_AsDouble(timeout);
    if (seconds == -1.0 && PyErr_Occurred()) return false;
    if (std::isnan(seconds)) {
        PyErr_SetString(PyExc_ValueError, "timeout must be a number of seconds, not NaN");
        return false;
    }
    // Far deadlines are capped at a year: the clock's range is finite.
    const double capped = std::fmin(seconds, 365.0 * 24 * 3600);
    out = RunControl::Clock::now() + std::chrono::duration_cast<RunControl::Clock::duration>(
                                         std::chrono::duration<double>(capped));
    return true;
}

bool read_control(PyObject* timeout, PyObject* cancel, RunControl& out) {
    std::optional<RunControl::Clock::time_point> deadline;
    if (!read_deadline(timeout, deadline)) return false;
    bool ok = true;
    auto flag = cancel_flag_of(cancel, ok);
    if (!ok) return false;
    out = RunControl(deadline, std::move(flag));
    return true;
}

}  // namespace kestrova::engine
