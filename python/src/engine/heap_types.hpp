// The steps every class of the engine module takes the same way: a heap type made from
// its slots and added to the module, and the allocation and freeing of its instances.
#pragma once

#include <Python.h>

namespace kestrova::engine {

// A final class (no subclasses) without cyclic garbage collection: its instances hold
// no Python references.
inline PyType_Spec final_type_spec(const char* name, int basic_size, PyType_Slot* slots) {
    return PyType_Spec{name, basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
}

// Makes the type and adds it to `module` as `name`; the module keeps it alive. Returns
// the type (borrowed), or nullptr with an error set.
inline PyTypeObject* add_heap_type(PyObject* module, PyType_Spec* spec, const char* name) {
    PyObject* type = PyType_FromSpec(spec);
    if (type == nullptr) return nullptr;
    const bool added = PyModule_AddObjectRef(module, name, type) == 0;
    Py_DECREF(type);
    return added ? reinterpret_cast<PyTypeObject*>(type) : nullptr;
}

inline PyObject* alloc_instance(PyTypeObject* type) {
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    return alloc(type, 0);
}

// The last step of a dealloc: frees the instance and lets go of its type.
inline void free_instance(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

}  // namespace kestrova::engine
