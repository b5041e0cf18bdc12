/*
 * Wraps a RequestPool as the Python class RequestPool, whose constructor starts the given number
 * of threads. submit copies a request body with its limits and deadline into the pool and returns
 * a numeric id. take_finished drains finished jobs into (id, bytes or exception) pairs, and fileno
 * gives a descriptor a caller can wait on before calling it. close and deallocation both run with
 * the lock released.
 */
#include "request_pool_type.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine_errors.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "heap_types.hpp"
#include "pipeline/request_pool.hpp"
#include "py_inputs.hpp"

namespace kestrova::engine {

namespace {

struct PoolObject {
    // Set once in pool_new right after allocation, and deleted in pool_dealloc.
    PyObject_HEAD RequestPool* pool;  // owned
};

RequestPool& pool_of(PyObject* self) {
    return *reinterpret_cast<PoolObject*>(self)->pool;
}

PyObject* pool_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNames[] = {"threads", "nice", nullptr};
        Py_ssize_t threads = 0;
        int nice_increment = 0;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "n|$i:RequestPool",
                                         const_cast<char**>(kNames), &threads, &nice_increment)) {
            return nullptr;
        }
        // Both ranges are checked before the pool exists, so a refused argument starts no threads.
        if (nice_increment < 0 || nice_increment > 19) {
            PyErr_SetString(PyExc_ValueError, "nice must be between 0 and 19");
            return nullptr;
        }
        if (threads < 1 || threads > 1024) {
            PyErr_SetString(PyExc_ValueError, "threads must be between 1 and 1024");
            return nullptr;
        }
        auto pool =
            std::make_unique<RequestPool>(static_cast<std::size_t>(threads), nice_increment);
        // If allocation fails, `pool` still owns the RequestPool and deletes it on return;
        // ownership passes to the instance only after success.
        PyObject* self = alloc_instance(type);
        if (self == nullptr) return nullptr;
        reinterpret_cast<PoolObject*>(self)->pool = pool.release();
        return self;
    });
}

void pool_dealloc(PyObject* self) {
    RequestPool* pool = reinterpret_cast<PoolObject*>(self)->pool;
    // The threads never need the interpreter lock; letting it go keeps others running.
    without_gil([pool] { delete pool; });
    free_instance(self);
}

PyObject* pool_submit(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNames[] = {"body", "max_variables", "max_horizon", "timeout", nullptr};
        PyObject* body_object = nullptr;
        Py_ssize_t max_variables = static_cast<Py_ssize_t>(EngineLimits{}.max_variables);
        Py_ssize_t max_horizon = static_cast<Py_ssize_t>(EngineLimits{}.max_horizon);
        PyObject* timeout = nullptr;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$nnO:submit", const_cast<char**>(kNames),
                                         &body_object, &max_variables, &max_horizon, &timeout)) {
            return nullptr;
        }
        // Unlike analyse_request, submit has no default timeout. Every pool job carries a
        // deadline, which is why *deadline below is never empty.
        if (timeout == nullptr || timeout == Py_None) {
            PyErr_SetString(PyExc_TypeError, "submit() needs a timeout in seconds");
            return nullptr;
        }
        std::string body;
        EngineLimits limits;
        std::optional<RunControl::Clock::time_point> deadline;
        if (!copy_bytes(body_object, "body", body) ||
            !read_limits(max_variables, max_horizon, limits) || !read_deadline(timeout, deadline)) {
            return nullptr;
        }
        try {
            return PyLong_FromUnsignedLongLong(
                pool_of(self).submit(std::move(body), limits, *deadline));
        } catch (const std::logic_error& closed) {
            PyErr_SetString(PyExc_RuntimeError, closed.what());
            return nullptr;
        }
    });
}

// The finished job's result: the document as bytes, or the exception it raises.
PyObject* result_of(RequestPool::Finished& finished) {
    // A C++ exception thrown by the job takes precedence over its outcome. Each branch returns a
    // new reference, either bytes or an exception object, or nullptr with an error set.
    if (finished.failure) return failure_exception(finished.failure);
    if (auto* document = std::get_if<std::string>(&finished.outcome)) {
        return PyBytes_FromStringAndSize(document->data(),
                                         static_cast<Py_ssize_t>(document->size()));
    }
    if (auto* rejection = std::get_if<RequestRejection>(&finished.outcome)) {
        return rejection_exception(*rejection);
    }
    return stopped_exception(std::get<StopReason>(finished.outcome));
}

PyObject* pool_take_finished(PyObject* self, PyObject*) {
    return guarded_call([&]() -> PyObject* {
        // The batch is taken out of the pool before conversion. If any entry fails to convert, the
        // whole list is released and the error returned.
        std::vector<RequestPool::Finished> finished = pool_of(self).take_finished();
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(finished.size()));
        if (list == nullptr) return nullptr;
        for (std::size_t i = 0; i < finished.size(); ++i) {
            PyObject* result = result_of(finished[i]);
            PyObject* entry =
                result == nullptr ? nullptr : Py_BuildValue("(KN)", finished[i].id, result);
            if (entry == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SetItem(list, static_cast<Py_ssize_t>(i), entry);
        }
        return list;
    });
}

PyObject* pool_fileno(PyObject* self, PyObject*) {
    return PyLong_FromLong(pool_of(self).ready_fd());
}

PyObject* pool_close(PyObject* self, PyObject*) {
    return guarded_call([&]() -> PyObject* {
        RequestPool& pool = pool_of(self);
        // close runs with the lock released, so other Python threads continue while the queued
        // analyses are finished and the threads stopped.
        without_gil([&pool] { pool.close(); });
        Py_RETURN_NONE;
    });
}

PyObject* pool_queued(PyObject* self, void*) {
    return PyLong_FromSize_t(pool_of(self).queued());
}

PyObject* pool_running(PyObject* self, void*) {
    return PyLong_FromSize_t(pool_of(self).running());
}

PyMethodDef pool_methods[] = {
    {"submit", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pool_submit)),
     METH_VARARGS | METH_KEYWORDS,
     "submit(body, *, max_variables=8, max_horizon=24, timeout)\n--\n\n"
     "Queues an analysis of a request body; returns its id."},
    {"take_finished", pool_take_finished, METH_NOARGS,
     "The (id, bytes or exception) of every analysis finished since the last call."},
    {"fileno", pool_fileno, METH_NOARGS, "A descriptor readable while finished analyses wait."},
    {"close", pool_close, METH_NOARGS, "Runs the queued analyses, then stops the threads."},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* pool_analysis_cpu(PyObject* self, void*) {
    // The pool's CPU total, a chrono duration, is converted to seconds as a double; for example,
    // 1500 ms reads as 1.5.
    return PyFloat_FromDouble(std::chrono::duration<double>(pool_of(self).analysis_cpu()).count());
}

PyGetSetDef pool_getset[] = {
    {"queued", pool_queued, nullptr, "Analyses waiting for a thread.", nullptr},
    {"running", pool_running, nullptr, "Analyses running now.", nullptr},
    {"analysis_cpu_seconds", pool_analysis_cpu, nullptr,
     "CPU seconds the threads have spent analysing.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot pool_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(pool_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pool_dealloc)},
    {Py_tp_methods, pool_methods},
    {Py_tp_getset, pool_getset},
    {Py_tp_doc, const_cast<char*>("The engine's own analysis threads, collected in batches.")},
    {0, nullptr},
};

// final_type_spec gives no subclassing and no GC tracking, which matches PoolObject holding no
// Python references.
PyType_Spec pool_spec = final_type_spec("_kestrova_engine.RequestPool",
                                        static_cast<int>(sizeof(PoolObject)), pool_slots);

}  // namespace

bool add_request_pool_type(PyObject* module) {
    return add_heap_type(module, &pool_spec, "RequestPool") != nullptr;
}

}  // namespace kestrova::engine
