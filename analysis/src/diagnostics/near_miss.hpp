// "Did you mean" for names that are almost one of the expected ones.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kestrova {

// The candidate closest to `given` when it is close enough to be a likely slip:
// equal but for case, or a small edit distance for the name's length.
std::optional<std::string_view> near_miss(std::string_view given,
                                          std::span<const std::string_view> candidates);

}  // namespace kestrova
