// Lines and columns of a byte offset in UTF-8 text, as the reader's messages and
// the diagnostics count them.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrova::json {

struct TextPosition {
    std::size_t line = 1;         // 1-based
    std::size_t line_start = 0;   // byte offset of the line's first byte
    std::size_t byte_column = 0;  // bytes between the line start and the offset
    std::size_t char_column = 0;  // characters (code points) between them
};

// `offset` past the end counts as the end.
TextPosition locate(std::string_view text, std::size_t offset);

}  // namespace kestrova::json
