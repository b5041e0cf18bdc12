/*
 * Implements analyse_request. Arguments are parsed and copied into a body string, EngineLimits and
 * a RunControl while the lock is held, and analyse_request then runs without the lock. The outcome
 * variant is mapped back to Python as result bytes, a Rejected exception, or a Cancelled or
 * DeadlineExceeded exception.
 */
#include "request_function.hpp"

#include <string>
#include <variant>

#include "engine_errors.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "pipeline/request_analysis.hpp"
#include "py_inputs.hpp"

namespace kestrova::engine {

PyObject* analyse_request_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNames[] = {"body",    "max_variables", "max_horizon",
                                       "timeout", "cancel",        nullptr};
        PyObject* body_object = nullptr;
        // Preset to the EngineLimits defaults so an omitted keyword keeps them. n reads into
        // Py_ssize_t, which lets read_limits reject negatives itself.
        Py_ssize_t max_variables = static_cast<Py_ssize_t>(EngineLimits{}.max_variables);
        Py_ssize_t max_horizon = static_cast<Py_ssize_t>(EngineLimits{}.max_horizon);
        PyObject* timeout = Py_None;
        PyObject* cancel = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$nnOO:analyse_request",
                                         const_cast<char**>(kNames), &body_object, &max_variables,
                                         &max_horizon, &timeout, &cancel)) {
            return nullptr;
        }
        std::string body;
        EngineLimits limits;
        RunControl control;
        if (!copy_bytes(body_object, "body", body) ||
            !read_limits(max_variables, max_horizon, limits) ||
            !read_control(timeout, cancel, control)) {
            return nullptr;
        }
        RequestOutcome outcome =
            without_gil([&] { return analyse_request(body, limits, &control); });
        if (auto* document = std::get_if<std::string>(&outcome)) {
            return PyBytes_FromStringAndSize(document->data(),
                                             static_cast<Py_ssize_t>(document->size()));
        }
        if (auto* rejection = std::get_if<RequestRejection>(&outcome)) {
            return raise_rejected(*rejection);
        }
        return raise_stopped(std::get<StopReason>(outcome));
    });
}

}  // namespace kestrova::engine
