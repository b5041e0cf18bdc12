// Building Python results from C++ values (with the lock held).
#pragma once

#include <Python.h>

#include <cstddef>

namespace kestrova::engine {

// A list with convert(item) for every item; nullptr with the error set when one fails.
template <class Items, class Convert>
PyObject* list_of(const Items& items, Convert convert) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (list == nullptr) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& item : items) {
        PyObject* value = convert(item);
        if (value == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, i++, value);  // steals the reference
    }
    return list;
}

}  // namespace kestrova::engine
