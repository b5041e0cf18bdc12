/*
 * Creates the module's three exception classes and turns engine failure values into them.
 * raise_rejected builds a Rejected carrying kind, message, line and column attributes, and
 * raise_stopped picks Cancelled or DeadlineExceeded from the StopReason. The *_exception variants
 * raise and then take back the object, so a pool result can carry it instead of raising.
 * add_exception_types must succeed before any raising, since the raisers use the type pointers it
 * stores.
 */
#include "engine_errors.hpp"

#include <string>

#include "errors.hpp"

namespace kestrova::engine {

namespace {

// Filled by add_exception_types and kept for the process; the module holds its own reference
// through PyModule_AddObjectRef.
PyObject* rejected_type = nullptr;
PyObject* deadline_type = nullptr;
PyObject* cancelled_type = nullptr;

const char* kind_name(RequestRejection::Kind kind) {
    switch (kind) {
        case RequestRejection::Kind::Malformed:
            return "malformed";
        case RequestRejection::Kind::Capability:
            return "capability";
        case RequestRejection::Kind::OverLimits:
            return "over_limits";
    }
    // Reached only for a value outside the three named kinds.
    return "malformed";
}

bool add_type(PyObject* module, const char* qualified, const char* name, const char* doc,
              PyObject*& slot) {
    slot = PyErr_NewExceptionWithDoc(qualified, doc, PyExc_Exception, nullptr);
    return slot != nullptr && PyModule_AddObjectRef(module, name, slot) == 0;
}

bool set_attribute(PyObject* object, const char* name, PyObject* value) {
    if (value == nullptr) return false;
    const int status = PyObject_SetAttrString(object, name, value);
    Py_DECREF(value);
    return status == 0;
}

// Texts quote request bytes, which the reader checked; "replace" only guards.
PyObject* decode(const std::string& text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

}  // namespace

bool add_exception_types(PyObject* module) {
    return add_type(module, "_kestrova_engine.Rejected", "Rejected",
                    "A request or scenario that is not analysed.", rejected_type) &&
           add_type(module, "_kestrova_engine.DeadlineExceeded", "DeadlineExceeded",
                    "The analysis passed its timeout; no partial result exists.", deadline_type) &&
           add_type(module, "_kestrova_engine.Cancelled", "Cancelled",
                    "The analysis stopped because its CancelToken was cancelled.", cancelled_type);
}

PyObject* raise_rejected(const RequestRejection& rejection) {
    std::string text = rejection.message;
    if (rejection.line != 0) {
        text += " at line " + std::to_string(rejection.line) + " column " +
                std::to_string(rejection.column);
    }
    PyObject* text_object = decode(text);
    if (text_object == nullptr) return nullptr;
    PyObject* exception = PyObject_CallFunctionObjArgs(rejected_type, text_object, nullptr);
    Py_DECREF(text_object);
    if (exception == nullptr) return nullptr;
    const bool ok =
        set_attribute(exception, "kind", PyUnicode_FromString(kind_name(rejection.kind))) &&
        set_attribute(exception, "message", decode(rejection.message)) &&
        set_attribute(exception, "line", PyLong_FromSize_t(rejection.line)) &&
        set_attribute(exception, "column", PyLong_FromSize_t(rejection.column));
    // Only a fully built exception is raised. If any attribute failed, that failure's error stays
    // set instead, and nullptr is returned in both cases.
    if (ok) PyErr_SetObject(rejected_type, exception);
    Py_DECREF(exception);
    return nullptr;
}

PyObject* raise_stopped(StopReason reason) {
    if (reason == StopReason::Cancelled) {
        PyErr_SetString(cancelled_type, "the analysis was cancelled");
    } else {
        PyErr_SetString(deadline_type, "the analysis passed its deadline");
    }
    return nullptr;
}

// Each raises its exception, then takes it back as an object: one way to build them.
PyObject* rejection_exception(const RequestRejection& rejection) {
    raise_rejected(rejection);
    return PyErr_GetRaisedException();
}

PyObject* stopped_exception(StopReason reason) {
    raise_stopped(reason);
    return PyErr_GetRaisedException();
}

PyObject* failure_exception(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        // Turns whatever C++ exception `failure` holds into a set Python error, which the next
        // line takes back as an object.
        raise_current_cpp_exception();
    }
    return PyErr_GetRaisedException();
}

}  // namespace kestrova::engine
