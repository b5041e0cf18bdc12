#include "json/text_position.hpp"

#include <algorithm>

namespace kestrova::json {

namespace {

bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

TextPosition locate(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    TextPosition p;
    const std::size_t last_newline = before.rfind('\n');
    p.line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    p.line =
        1 + static_cast<std::size_t>(std::count(
                before.begin(), before.begin() + static_cast<std::ptrdiff_t>(p.line_start), '\n'));
    const std::string_view in_line = before.substr(p.line_start);
    p.byte_column = in_line.size();
    p.char_column = in_line.size() - static_cast<std::size_t>(std::count_if(
                                         in_line.begin(), in_line.end(), is_continuation_byte));
    return p;
}

}  // namespace kestrova::json
