/*
 * Gives each 64-bit code a dense id in first-seen order, using a linear-probing table whose size
 * is always a power of two. slot multiplies the code and keeps its top bits. intern probes from
 * there to the code or to the first empty entry, and grow doubles the table and reinserts every
 * entry.
 */
#include "compiler/code_ids.hpp"

namespace kestrova::compiler_detail {

std::size_t CodeIds::slot(std::uint64_t code) const {
    return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15ULL) >> shift_);
}

std::pair<std::uint32_t, bool> CodeIds::intern(std::uint64_t code) {
    const std::size_t mask = entries_.size() - 1;
    std::size_t b = slot(code);
    for (; entries_[b].id_plus_one != 0; b = (b + 1) & mask) {
        if (entries_[b].code == code) return {entries_[b].id_plus_one - 1, false};
    }
    const auto id = static_cast<std::uint32_t>(count_++);
    entries_[b] = {code, id + 1};
    // Keep the load factor at or below one half.
    if (count_ * 2 > entries_.size()) grow();
    return {id, true};
}

void CodeIds::grow() {
    std::vector<Entry> old(entries_.size() * 2);
    old.swap(entries_);
    // Shifting away one bit fewer keeps one more top bit, so slot indexes the whole doubled table.
    --shift_;
    const std::size_t mask = entries_.size() - 1;
    for (const Entry& entry : old) {
        if (entry.id_plus_one == 0) continue;
        std::size_t b = slot(entry.code);
        while (entries_[b].id_plus_one != 0) b = (b + 1) & mask;
        entries_[b] = entry;
    }
}

}  // namespace kestrova::compiler_detail
