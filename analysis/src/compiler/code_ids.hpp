// Dense ids for identifier codes, in first-seen order: an open-addressing
// table that allocates only when it doubles, for the few hundred values a
// variable takes in a compilation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrova::compiler_detail {

class CodeIds {
  public:
    // The id of `code`, numbering it next when new (second = true).
    std::pair<std::uint32_t, bool> intern(std::uint64_t code);
    std::size_t size() const { return count_; }

  private:
    struct Entry {
        std::uint64_t code = 0;
        std::uint32_t id_plus_one = 0;  // 0: empty
    };
    static constexpr unsigned kInitialBits = 4;

    std::size_t slot(std::uint64_t code) const;
    void grow();

    std::vector<Entry> entries_ = std::vector<Entry>(std::size_t{1} << kInitialBits);
    unsigned shift_ = 64 - kInitialBits;  // a code's hash keeps its top bits
    std::size_t count_ = 0;
};

}  // namespace kestrova::compiler_detail
