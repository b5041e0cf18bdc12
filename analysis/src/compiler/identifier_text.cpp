/*
 * Writes one attribute value into a state identifier, numbers as four-digit fixed point and other
 * values as compact JSON.
 */
#include "compiler/identifier_text.hpp"

#include "json/writer.hpp"
#include "text/number_format.hpp"

namespace kestrova {

void append_identifier_value(std::string& out, const json::Value& value) {
    if (value.is_number()) {
        append_fixed4(out, value.as_double());
    } else {
        json::append_value(out, value);
    }
}

}  // namespace kestrova
