// One finding about a scenario text, with the place it concerns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

enum class Severity { Error, Warning, Note };

inline std::string_view severity_name(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    return "note";
}

// A name or text between backquotes, as messages show them. Built by appending:
// GCC 12 warns falsely (-Wrestrict) on the concatenation of temporaries.
inline std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '`';
    out += text;
    out += '`';
    return out;
}

struct Diagnostic {
    Severity severity = Severity::Warning;
    std::string code;        // stable short name of the check
    std::string message;     // without a position
    std::size_t offset = 0;  // byte offset of the value or member concerned
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in characters
};

}  // namespace kestrova
