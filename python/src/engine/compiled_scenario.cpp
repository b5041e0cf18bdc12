#include "compiled_scenario.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine_errors.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "heap_types.hpp"
#include "pipeline/budget_queries.hpp"
#include "pipeline/prepared_analysis.hpp"
#include "pipeline/schema_checks.hpp"
#include "pipeline/timeline.hpp"
#include "py_inputs.hpp"
#include "py_outputs.hpp"
#include "result/result_names.hpp"
#include "result/result_writer.hpp"
#include "scenario/scenario_reader.hpp"

namespace kestrova::engine {

namespace {

struct ScenarioObject {
    // Shared and never changed after construction, so calls on other threads
    // can use it while this object goes away.
    PyObject_HEAD std::shared_ptr<const PreparedAnalysis>* prepared;
};

const PreparedAnalysis& prepared_of(PyObject* self) {
    return **reinterpret_cast<ScenarioObject*>(self)->prepared;
}

// What the constructor's unlocked part finds.
using Compilation =
    std::variant<std::shared_ptr<const PreparedAnalysis>, std::string, RequestRejection>;

Compilation compile_text(const std::string& text, const EngineLimits& limits) {
    ScenarioReadResult read = read_scenario(text);
    if (!read.schema) return "Invalid schema: " + read.error;
    if (auto message = limit_message(*read.schema, limits)) {
        return RequestRejection{RequestRejection::Kind::OverLimits, std::move(*message), 0, 0};
    }
    return std::make_shared<const PreparedAnalysis>(*read.schema, limits, nullptr,
                                                    /*least_costs_always=*/true);
}

PyObject* scenario_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNames[] = {"text", "max_variables", "max_horizon", nullptr};
        PyObject* text_object = nullptr;
        Py_ssize_t max_variables = static_cast<Py_ssize_t>(EngineLimits{}.max_variables);
        Py_ssize_t max_horizon = static_cast<Py_ssize_t>(EngineLimits{}.max_horizon);
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$nn:CompiledScenario",
                                         const_cast<char**>(kNames), &text_object, &max_variables,
                                         &max_horizon)) {
            return nullptr;
        }
        std::string text;
        EngineLimits limits;
        if (!copy_text(text_object, "text", text) ||
            !read_limits(max_variables, max_horizon, limits)) {
            return nullptr;
        }
        Compilation compiled = without_gil([&] { return compile_text(text, limits); });
        if (auto* error = std::get_if<std::string>(&compiled)) {
            return raise_with_text(PyExc_ValueError, {}, *error);
        }
        if (auto* rejection = std::get_if<RequestRejection>(&compiled)) {
            return raise_rejected(*rejection);
        }
        auto holder = std::make_unique<std::shared_ptr<const PreparedAnalysis>>(
            std::get<std::shared_ptr<const PreparedAnalysis>>(std::move(compiled)));
        PyObject* self = alloc_instance(type);
        if (self == nullptr) return nullptr;
        reinterpret_cast<ScenarioObject*>(self)->prepared = holder.release();
        return self;
    });
}

void scenario_dealloc(PyObject* self) {
    delete reinterpret_cast<ScenarioObject*>(self)->prepared;
    free_instance(self);
}

// The budget questions need the scenario to run and every cost to be non-negative.
bool check_shortcuts_apply(const PreparedAnalysis& prepared) {
    if (prepared.rejection()) {
        raise_with_text(PyExc_ValueError, "Schema error: ", *prepared.rejection());
        return false;
    }
    if (prepared.has_negative_costs()) {
        PyErr_SetString(PyExc_ValueError,
                        "some action cost is negative: least costs do not decide the width; "
                        "use simulate");
        return false;
    }
    return true;
}

bool check_step(const PreparedAnalysis& prepared, Py_ssize_t t) {
    if (t < 0 || static_cast<std::size_t>(t) > prepared.horizon()) {
        PyErr_Format(PyExc_ValueError, "t must be between 0 and the horizon %zu",
                     prepared.horizon());
        return false;
    }
    return true;
}

PyObject* get_horizon(PyObject* self, void*) {
    return PyLong_FromSize_t(prepared_of(self).horizon());
}

PyObject* get_mode(PyObject* self, void*) {
    const std::string_view name = execution_mode_name(prepared_of(self).mode());
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* get_complexity_score(PyObject* self, void*) {
    return PyFloat_FromDouble(prepared_of(self).complexity_score());
}

PyObject* get_has_negative_costs(PyObject* self, void*) {
    return PyBool_FromLong(prepared_of(self).has_negative_costs());
}

PyObject* effective_budget(PyObject* self, PyObject* budget_object) {
    std::optional<double> budget;
    if (!read_budget(budget_object, budget)) return nullptr;
    return PyFloat_FromDouble(prepared_of(self).effective_budget(budget));
}

PyObject* step_budget_method(PyObject* self, PyObject* args) {
    PyObject* budget_object = nullptr;
    Py_ssize_t t = 0;
    if (!PyArg_ParseTuple(args, "On:step_budget", &budget_object, &t)) return nullptr;
    const PreparedAnalysis& prepared = prepared_of(self);
    std::optional<double> budget;
    if (!read_budget(budget_object, budget) || !check_step(prepared, t)) return nullptr;
    return PyFloat_FromDouble(step_budget(prepared.effective_budget(budget),
                                          static_cast<std::size_t>(t), prepared.horizon()));
}

PyObject* least_costs(PyObject* self, PyObject*) {
    const PreparedAnalysis& prepared = prepared_of(self);
    if (!check_shortcuts_apply(prepared)) return nullptr;
    return list_of(prepared.sorted_least_costs(), PyFloat_FromDouble);
}

PyObject* width(PyObject* self, PyObject* args) {
    PyObject* budget_object = nullptr;
    Py_ssize_t t = 0;
    if (!PyArg_ParseTuple(args, "On:width", &budget_object, &t)) return nullptr;
    const PreparedAnalysis& prepared = prepared_of(self);
    std::optional<double> budget;
    if (!read_budget(budget_object, budget) || !check_step(prepared, t) ||
        !check_shortcuts_apply(prepared)) {
        return nullptr;
    }
    return PyLong_FromSize_t(width_at_step(prepared, budget, static_cast<std::size_t>(t)));
}

PyObject* smallest_budget(PyObject* self, PyObject* args) {
    Py_ssize_t wanted = 0;
    Py_ssize_t t = 0;
    if (!PyArg_ParseTuple(args, "nn:smallest_budget", &wanted, &t)) return nullptr;
    const PreparedAnalysis& prepared = prepared_of(self);
    if (!check_step(prepared, t) || !check_shortcuts_apply(prepared)) return nullptr;
    if (wanted < 1) {
        PyErr_SetString(PyExc_ValueError, "width must be at least 1");
        return nullptr;
    }
    const std::optional<double> budget = smallest_budget_for(
        prepared, static_cast<std::size_t>(wanted), static_cast<std::size_t>(t));
    if (!budget) Py_RETURN_NONE;
    return PyFloat_FromDouble(*budget);
}

// The documents for every budget, or why the runs stopped.
using Documents = std::variant<std::vector<std::string>, StopReason>;

Documents simulate_all(const std::shared_ptr<const PreparedAnalysis>& prepared,
                       const std::vector<std::optional<double>>& budgets,
                       const RunControl& control) {
    std::vector<std::string> documents;
    documents.reserve(budgets.size());
    for (const std::optional<double>& budget : budgets) {
        std::optional<SimulationResult> result = prepared->run(budget, &control);
        if (!result) return *control.stop_reason();
        documents.push_back(write_result(*result));
    }
    return documents;
}

PyObject* simulate(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded_call([&]() -> PyObject* {
        static const char* kNames[] = {"budgets", "timeout", nullptr};
        PyObject* budgets_object = nullptr;
        PyObject* timeout = Py_None;
        if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$O:simulate", const_cast<char**>(kNames),
                                         &budgets_object, &timeout)) {
            return nullptr;
        }
        PyObject* sequence = PySequence_Fast(budgets_object, "budgets must be a sequence");
        if (sequence == nullptr) return nullptr;
        std::vector<std::optional<double>> budgets;
        const Py_ssize_t count = PySequence_Size(sequence);
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PySequence_GetItem(sequence, i);
            std::optional<double> budget;
            const bool ok = item != nullptr && read_budget(item, budget);
            Py_XDECREF(item);
            if (!ok) {
                Py_DECREF(sequence);
                return nullptr;
            }
            budgets.push_back(budget);
        }
        Py_DECREF(sequence);
        RunControl control;
        if (!read_control(timeout, Py_None, control)) return nullptr;
        // A reference of our own: the object may go away while the lock is released.
        const std::shared_ptr<const PreparedAnalysis> prepared =
            *reinterpret_cast<ScenarioObject*>(self)->prepared;
        Documents documents = without_gil([&] { return simulate_all(prepared, budgets, control); });
        if (auto* reason = std::get_if<StopReason>(&documents)) return raise_stopped(*reason);
        return list_of(std::get<std::vector<std::string>>(documents), [](const std::string& text) {
            return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
        });
    });
}

template <class F>
PyCFunction as_function(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef scenario_methods[] = {
    {"effective_budget", effective_budget, METH_O,
     "The budget the analysis uses when given `budget` (None: the default)."},
    {"step_budget", step_budget_method, METH_VARARGS, "The budget the analysis uses at step t."},
    {"least_costs", least_costs, METH_NOARGS,
     "The least cost of every reachable state from the start, ascending (one search)."},
    {"width", width, METH_VARARGS, "The number of states open at step t with `budget`."},
    {"smallest_budget", smallest_budget, METH_VARARGS,
     "The smallest budget whose width at step t is at least `width`, or None."},
    {"simulate", as_function(simulate), METH_VARARGS | METH_KEYWORDS,
     "The result document for every budget, compiled once."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef scenario_getset[] = {
    {"horizon", get_horizon, nullptr, "The scenario's horizon.", nullptr},
    {"mode", get_mode, nullptr, "The calculation mode an analysis uses.", nullptr},
    {"complexity_score", get_complexity_score, nullptr, "The complexity score.", nullptr},
    {"has_negative_costs", get_has_negative_costs, nullptr,
     "True when some action cost is negative.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot scenario_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(scenario_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(scenario_dealloc)},
    {Py_tp_methods, scenario_methods},
    {Py_tp_getset, scenario_getset},
    {Py_tp_doc, const_cast<char*>(
                    "One scenario compiled once, for exact budget questions and many analyses.")},
    {0, nullptr},
};

PyType_Spec scenario_spec = final_type_spec(
    "_kestrova_engine.CompiledScenario", static_cast<int>(sizeof(ScenarioObject)), scenario_slots);

}  // namespace

bool add_compiled_scenario_type(PyObject* module) {
    return add_heap_type(module, &scenario_spec, "CompiledScenario") != nullptr;
}

}  // namespace kestrova::engine
