/*
 * Suggests the candidate closest to a given name by case-insensitive edit distance, when it lies
 * within a tolerance that grows with the name's length.
 */
#include "diagnostics/near_miss.hpp"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <vector>

namespace kestrova {

namespace {

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Insertions, deletions and substitutions, letters compared without case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Single-row Levenshtein: after row i, row[j] is the distance between the first i letters of a
    // and the first j of b, and diagonal keeps the previous row's value at j-1 before it is
    // overwritten.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t substitution =
                diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string_view> near_miss(std::string_view given,
                                          std::span<const std::string_view> candidates) {
    // One slip per three letters, at most two.
    const std::size_t allowed =
        std::min<std::size_t>(2, std::max<std::size_t>(1, given.size() / 3));
    std::optional<std::string_view> best;
    // Starting one above allowed admits only candidates within the tolerance. The strict < keeps
    // the first of equally close candidates, and no candidates give nullopt.
    std::size_t best_distance = allowed + 1;
    for (const std::string_view candidate : candidates) {
        const std::size_t distance = edit_distance(given, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace kestrova
