// CancelToken: a flag that stops the analyses it is given to, from any thread.
#pragma once

#include <Python.h>

#include <atomic>
#include <memory>

namespace kestrova::engine {

bool add_cancel_token_type(PyObject* module);

// The token's flag, shared so an analysis keeps it alive after the token is gone.
// None gives an empty pointer; anything else but a CancelToken raises TypeError
// and sets `ok` to false.
std::shared_ptr<const std::atomic<bool>> cancel_flag_of(PyObject* token, bool& ok);

}  // namespace kestrova::engine
