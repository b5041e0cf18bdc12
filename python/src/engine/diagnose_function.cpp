/*
 * Exposes the scenario diagnostics as a Python function. The argument is copied to a C++ string,
 * and diagnose_scenario runs with the interpreter lock released. Each Diagnostic found becomes a
 * dict with severity, code, message, line, column and offset. The dicts are collected into a list
 * in the order returned.
 */
#include "diagnose_function.hpp"

#include <string>
#include <vector>

#include "diagnostics/scenario_diagnostics.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "py_inputs.hpp"
#include "py_outputs.hpp"

namespace kestrova::engine {

namespace {

// Takes ownership of `value` whether or not storing succeeds, so callers can pass a fresh
// reference straight in. A null `value` means its constructor already failed and left an error
// set.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
    if (value == nullptr) return false;
    const int status = PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
    return status == 0;
}

PyObject* text_object(std::string_view text) {
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* to_dict(const Diagnostic& d) {
    PyObject* dict = PyDict_New();
    if (dict == nullptr) return nullptr;
    // The && chain stops at the first failed set_item, and the partly filled dict is then released
    // with that error still set.
    if (set_item(dict, "severity", text_object(severity_name(d.severity))) &&
        set_item(dict, "code", text_object(d.code)) &&
        set_item(dict, "message", text_object(d.message)) &&
        set_item(dict, "line", PyLong_FromSize_t(d.line)) &&
        set_item(dict, "column", PyLong_FromSize_t(d.column)) &&
        set_item(dict, "offset", PyLong_FromSize_t(d.offset))) {
        return dict;
    }
    Py_DECREF(dict);
    return nullptr;
}

}  // namespace

PyObject* diagnose_function(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNames[] = {"text", "local", nullptr};
        PyObject* text_argument = nullptr;
        int local = 1;
        // `local` is keyword-only ($) and read with p, so any truthy object counts; it starts as
        // 1, so omitting it passes true to diagnose_scenario.
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$p:diagnose", const_cast<char**>(kNames),
                                         &text_argument, &local)) {
            return nullptr;
        }
        std::string text;
        if (!copy_text(text_argument, "text", text)) return nullptr;
        const std::vector<Diagnostic> found =
            without_gil([&] { return diagnose_scenario(text, local != 0); });
        return list_of(found, to_dict);
    });
}

}  // namespace kestrova::engine
