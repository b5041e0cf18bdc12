// Likely mistakes in a scenario text, each placed at the value or member it concerns.
#pragma once

#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"

namespace kestrova {

// When the text does not read: the reader's error (and, for an enumeration
// spelling that differs only in case, a note with the right one). Otherwise every
// finding in document order, ending with a note on the calculation mode. With
// `local`, the caps of the public local entry are reported too.
std::vector<Diagnostic> diagnose_scenario(std::string_view text, bool local);

}  // namespace kestrova
