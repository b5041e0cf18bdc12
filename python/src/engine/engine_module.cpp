// The private engine module for kestrova's own tools: single-phase, one module
// object per process, like the public module.
#include <Python.h>

#include <cstdint>

#include "cancel_token.hpp"
#include "compiled_scenario.hpp"
#include "diagnose_function.hpp"
#include "engine_errors.hpp"
#include "errors.hpp"
#include "pipeline/engine_limits.hpp"
#include "pipeline/timeline.hpp"
#include "request_function.hpp"
#include "request_pool_type.hpp"

namespace {

using kestrova::EngineLimits;
using kestrova::kLocalCaps;

// Both entries are three-argument functions cast to PyCFunction through a plain function pointer
// type. METH_KEYWORDS makes the interpreter pass the keyword dict as the third argument. In each
// docstring, the text before "--" is read as the signature.
PyMethodDef engine_functions[] = {
    {"analyse_request",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(kestrova::engine::analyse_request_function)),
     METH_VARARGS | METH_KEYWORDS,
     "analyse_request(body, *, max_variables=8, max_horizon=24, timeout=None, cancel=None)\n--\n\n"
     "Analyses a hosted request body; returns the result document as bytes."},
    {"diagnose",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(kestrova::engine::diagnose_function)),
     METH_VARARGS | METH_KEYWORDS,
     "diagnose(text, *, local=True)\n--\n\n"
     "Likely mistakes in a scenario document, in document order."},
    {nullptr, nullptr, 0, nullptr},
};

// An m_size of 0 means no per-module state; what the module needs lives in process globals such as
// those below.
PyModuleDef engine_module = {
    PyModuleDef_HEAD_INIT,
    "_kestrova_engine",
    "The analysis engine for kestrova's own tools; private.",
    0,
    engine_functions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Hold the first module built and the interpreter that built it. A later import in that same
// interpreter gets the cached object, and any other interpreter is refused.
PyObject* cached_module = nullptr;
std::int64_t owning_interpreter = -1;

// Registered with Py_AtExit so the cache is emptied when the interpreter finalizes.
void forget_cached_module() {
    cached_module = nullptr;
    owning_interpreter = -1;
}

bool add_constants(PyObject* module) {
    // CAPABILITIES is a one-element tuple. The module takes its own reference, so the local one is
    // dropped either way.
    PyObject* capabilities = Py_BuildValue("(s)", "lite");
    if (capabilities == nullptr) return false;
    const bool ok = PyModule_AddObjectRef(module, "CAPABILITIES", capabilities) == 0;
    Py_DECREF(capabilities);
    // The published limits are the default EngineLimits and the kLocalCaps values, each cast to
    // long for PyModule_AddIntConstant.
    return ok && PyModule_AddStringConstant(module, "VERSION", KESTROVA_VERSION) == 0 &&
           PyModule_AddIntConstant(module, "ENGINE_MAX_VARIABLES",
                                   static_cast<long>(EngineLimits{}.max_variables)) == 0 &&
           PyModule_AddIntConstant(module, "ENGINE_MAX_HORIZON",
                                   static_cast<long>(EngineLimits{}.max_horizon)) == 0 &&
           PyModule_AddIntConstant(module, "LOCAL_MAX_VARIABLES",
                                   static_cast<long>(kLocalCaps.max_variables)) == 0 &&
           PyModule_AddIntConstant(module, "LOCAL_MAX_HORIZON",
                                   static_cast<long>(kLocalCaps.max_horizon)) == 0 &&
           PyModule_AddIntConstant(module, "CRITICAL_WIDTH",
                                   static_cast<long>(kestrova::kCriticalWidth)) == 0 &&
           PyModule_AddIntConstant(module, "NARROWING_WIDTH",
                                   static_cast<long>(kestrova::kNarrowingWidth)) == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__kestrova_engine(void) {
    const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    // A negative ID means the lookup failed with an error set.
    if (interpreter < 0) return nullptr;
    if (cached_module != nullptr) {
        if (interpreter != owning_interpreter) {
            PyErr_SetString(PyExc_ImportError,
                            "_kestrova_engine can be imported by only one interpreter per process");
            return nullptr;
        }
        return Py_NewRef(cached_module);
    }
    if (!kestrova::create_internal_fault_type()) return nullptr;
    PyObject* module = PyModule_Create(&engine_module);
    if (module == nullptr) return nullptr;
    if (!add_constants(module) || !kestrova::engine::add_exception_types(module) ||
        !kestrova::engine::add_cancel_token_type(module) ||
        !kestrova::engine::add_compiled_scenario_type(module) ||
        !kestrova::engine::add_request_pool_type(module) || Py_AtExit(forget_cached_module) != 0) {
        // On any failure the partly built module is released and nothing is cached, so a later
        // import starts again from the beginning.
        Py_DECREF(module);
        return nullptr;
    }
    // The cache keeps its own reference, separate from the one returned to the import machinery.
    cached_module = Py_NewRef(module);
    owning_interpreter = interpreter;
    return module;
}
