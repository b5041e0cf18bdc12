// Running C++ work with the interpreter lock released.
#pragma once

#include <Python.h>

#include <utility>

namespace kestrova::engine {

// Releases the lock for the life of the object; re-acquires it on every exit,
// an escaping C++ exception included.
class GilReleased {
  public:
    GilReleased() : state_(PyEval_SaveThread()) {}
    ~GilReleased() { PyEval_RestoreThread(state_); }
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;

  private:
    PyThreadState* state_;
};

// Runs `work` without the lock. `work` must not touch any Python object.
template <class Work>
auto without_gil(Work&& work) {
    GilReleased released;
    return std::forward<Work>(work)();
}

}  // namespace kestrova::engine
