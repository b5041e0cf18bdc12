#include "diagnose_function.hpp"

namespace kestrova::engine {

PyObject* diagnose_function(PyObject*, PyObject*, PyObject*) {
    return PyList_New(0);
}

}  // namespace kestrova::engine
