// Remembered results of one-effect action steps. When an action's only effect
// reads nothing but its target (a constant operand, or the target itself) and
// no transition follows, the step's snapped result is a function of the
// target's value alone; while every value id of that variable stands for one
// exact value, it is a function of the value id. Each action then snaps each
// value id's result once, and every later step from that value looks it up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "compiler/compiler_program.hpp"

namespace kestrova::compiler_detail {

// A step's target value after snapping, with its value id. A power-of-two
// size makes a table's size() a shift.
struct alignas(32) StepResult {
    Slot snapped;
    // What the step adds to the key's hash: (text_id - the id it starts from) × multiplier.
    std::uint64_t hash_change = 0;
    std::uint32_t text_id = 0;
    bool fixed = false;  // snapping `snapped` again gives it back
    bool known = false;  // in a memo: filled in
};

// By action, by the value id the step starts from. The tables keep their
// capacity from one compilation to the next.
class StepMemo {
  public:
    // Empty tables for `actions` actions, none of them remembering yet.
    void reset(std::size_t actions) {
        if (tables_.size() < actions) tables_.resize(actions);
        for (std::vector<StepResult>& table : tables_) table.clear();
        views_.assign(actions, View{});
    }
    // Whether steps of `action` are remembered from now on.
    void set_remembering(std::size_t action, bool on) {
        views_[action] = on ? View{tables_[action].data(), tables_[action].size(), true} : View{};
    }
    bool remembering(std::size_t action) const { return views_[action].on; }

    // The remembered result, or null (always null while not remembering).
    const StepResult* find(std::size_t action, std::uint32_t from_id) const {
        const View& view = views_[action];
        return from_id < view.size && view.entries[from_id].known ? &view.entries[from_id]
                                                                  : nullptr;
    }
    // Only while remembering `action`.
    const StepResult& remember(std::size_t action, std::uint32_t from_id, StepResult result) {
        std::vector<StepResult>& table = tables_[action];
        // Ids come in ascending order, one at a time: grow by doubling.
        if (table.size() <= from_id)
            table.resize(std::max<std::size_t>(from_id + 1, 2 * table.size()));
        result.known = true;
        table[from_id] = result;
        views_[action] = View{table.data(), table.size(), true};
        return table[from_id];
    }

    std::size_t retained_bytes() const {
        std::size_t bytes =
            tables_.capacity() * sizeof(std::vector<StepResult>) + views_.capacity() * sizeof(View);
        for (const std::vector<StepResult>& table : tables_)
            bytes += table.capacity() * sizeof(StepResult);
        return bytes;
    }

  private:
    // A table's entries and size where a lookup reaches them at once; empty
    // while the action is not remembered.
    struct View {
        const StepResult* entries = nullptr;
        std::size_t size = 0;
        bool on = false;
    };

    std::vector<std::vector<StepResult>> tables_;
    std::vector<View> views_;
};

// Whether a step of `action` may be remembered by its target's value id.
inline bool step_depends_on_target_only(const Program& program, const CompiledAction& action) {
    if (!program.transitions.empty() || action.effects.size() != 1) return false;
    const SlotEffect& effect = action.effects.front();
    return effect.operand_slot == kMissingSlot ||
           effect.operand_slot == static_cast<std::int32_t>(effect.target);
}

}  // namespace kestrova::compiler_detail
