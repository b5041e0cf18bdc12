#include "cancel_token.hpp"

#include <new>

#include "errors.hpp"
#include "heap_types.hpp"

namespace kestrova::engine {

namespace {

struct TokenObject {
    PyObject_HEAD std::shared_ptr<std::atomic<bool>>* flag;  // owned
};

PyTypeObject* token_type = nullptr;

PyObject* token_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNoKeywords[] = {nullptr};
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, ":CancelToken",
                                         const_cast<char**>(kNoKeywords))) {
            return nullptr;
        }
        auto flag = std::make_unique<std::shared_ptr<std::atomic<bool>>>(
            std::make_shared<std::atomic<bool>>(false));
        PyObject* self = alloc_instance(type);
        if (self == nullptr) return nullptr;
        reinterpret_cast<TokenObject*>(self)->flag = flag.release();
        return self;
    });
}

void token_dealloc(PyObject* self) {
    delete reinterpret_cast<TokenObject*>(self)->flag;
    free_instance(self);
}

PyObject* token_cancel(PyObject* self, PyObject*) {
    (*reinterpret_cast<TokenObject*>(self)->flag)->store(true);
    Py_RETURN_NONE;
}

PyObject* token_cancelled(PyObject* self, void*) {
    return PyBool_FromLong((*reinterpret_cast<TokenObject*>(self)->flag)->load());
}

PyMethodDef token_methods[] = {
    {"cancel", token_cancel, METH_NOARGS, "Stops every analysis given this token."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef token_getset[] = {
    {"cancelled", token_cancelled, nullptr, "True once cancel() was called.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot token_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(token_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(token_dealloc)},
    {Py_tp_methods, token_methods},
    {Py_tp_getset, token_getset},
    {Py_tp_doc,
     const_cast<char*>("A flag that stops the analyses it is given to, from any thread.")},
    {0, nullptr},
};

PyType_Spec token_spec = final_type_spec("_kestrova_engine.CancelToken",
                                         static_cast<int>(sizeof(TokenObject)), token_slots);

}  // namespace

bool add_cancel_token_type(PyObject* module) {
    token_type = add_heap_type(module, &token_spec, "CancelToken");
    return token_type != nullptr;
}

std::shared_ptr<const std::atomic<bool>> cancel_flag_of(PyObject* token, bool& ok) {
    ok = true;
    if (token == nullptr || token == Py_None) return {};
    if (!PyObject_TypeCheck(token, token_type)) {
        PyErr_SetString(PyExc_TypeError, "cancel must be a CancelToken or None");
        ok = false;
        return {};
    }
    return *reinterpret_cast<TokenObject*>(token)->flag;
}

}  // namespace kestrova::engine
