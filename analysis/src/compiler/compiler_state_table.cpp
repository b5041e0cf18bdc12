/*
 * Interns each state as a tuple of per-variable value ids in an open-addressing hash table, and
 * stores its values and hash in parallel per-state arrays. The constructor borrows these arrays
 * from the thread through exchange_buffers, and the destructor zeroes the used buckets and hands
 * the arrays back. value_id interns values by identifier code and, for each new value, records
 * which actions its precondition pieces allow. Numbers are snapped through a per-variable cache
 * keyed by raw bits (add_snap, place). Identifier texts and their ordering (after_add,
 * identifier_ranks) are built from value texts made on demand.
 */
#include "compiler/compiler_state_table.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "compiler/identifier_code.hpp"
#include "json/writer.hpp"
#include "text/number_format.hpp"

namespace kestrova::compiler_detail {

namespace {

// A sparse table probes little. The buckets stay with the thread (cleared
// state by state after use), so their size costs no clearing per compilation.
constexpr std::size_t kInitialBuckets = std::size_t{1} << 16;
// Must be a power of two: the mask is kInitialSnaps - 1 and the shift comes from its trailing
// zeros, so 16 gives mask 15 and shift 60, and snap_slot takes the hash's top 4 bits.
constexpr std::size_t kInitialSnaps = 16;
// Any fixed odd multipliers hash well; these come from splitmix64.
constexpr std::uint64_t kMultiplierSeed = 0x9E3779B97F4A7C15ULL;

}  // namespace

StateTable::StateTable(const Program& program, bool keep_ids)
    : program_(program),
      width_(program.variables.size()),
      keep_ids_(keep_ids),
      variables_(program.variables.size()),
      snaps_(program.variables.size()),
      enabling_(program.variables.size()),
      comparisons_of_(program.variables.size()),
      scratch_key_(program.variables.size()),
      step_key_(program.variables.size()),
      snapped_slots_(program.variables.size()),
      snapped_key_(program.variables.size()),
      touched_slots_(program.variables.size()) {
    // The arrays keep the capacity an earlier compilation on this thread gave them.
    exchange_buffers();
    // The arrays stay at the size they have, rows for states yet to come.
    room_ = std::min({keys_.size() / std::max<std::size_t>(width_, 1), hashes_.size(),
                      slots_.size() / std::max<std::size_t>(width_, 1), snap_fixed_.size(),
                      bucket_of_.size()});
    // The buckets grown by an earlier compilation are kept, since the destructor leaves them all
    // zero; only a smaller or new array is replaced.
    if (buckets_.size() < kInitialBuckets) buckets_.assign(kInitialBuckets, 0);
    // The size is a power of two, so 65536 buckets give shift 48, and hash >> 48 is always below
    // 65536.
    bucket_shift_ = 64 - static_cast<unsigned>(std::countr_zero(buckets_.size()));
    bucket_mask_ = buckets_.size() - 1;
    // The memo lives in the thread's buffers; it is reset to the action count before any action's
    // remembering is set.
    step_memo_ = &buffers_->step_memo;
    step_memo_->reset(program.actions.size());
    for (const CompiledAction& action : program.actions)
        step_memo_->set_remembering(action.index, step_depends_on_target_only(program, action));
    // Enabled sets are 64-bit masks, so beyond 64 actions no comparisons are gathered and every
    // value's enabling mask stays all ones.
    enabled_exact_ = program.actions.size() <= 64;
    if (enabled_exact_) {
        for (const CompiledAction& action : program.actions) {
            // enabled_actions starts from open_actions_, so an action that is never enabled has no
            // bit in any result.
            if (!action.never_enabled) open_actions_ |= std::uint64_t{1} << action.index;
            for (const SlotComparison& comparison : action.preconditions)
                comparisons_of_[comparison.slot].emplace_back(action.index, &comparison);
        }
    }
    for (std::size_t i = 0; i < width_; ++i) {
        names_.push_back(program.variables[i].name);
        // Or-ing in 1 makes every multiplier odd.
        multipliers_.push_back(mix64(kMultiplierSeed + i) | 1);
        snaps_[i].entries.resize(kInitialSnaps);
        snaps_[i].mask = kInitialSnaps - 1;
        snaps_[i].shift = 64 - std::countr_zero(kInitialSnaps);
    }
}

// Only the buckets of added states are nonzero, so clearing them through bucket_of_ costs one
// write per state rather than one per bucket. This must come before exchange_buffers hands the
// arrays back.
StateTable::~StateTable() {
    // Every bucket is empty again for the next compilation.
    for (std::size_t state = 0; state < states_; ++state) buckets_[bucket_of_[state]] = 0;
    exchange_buffers();
}

// The first call moves the kept arrays in, leaving the kept ones empty; the second, in the
// destructor, moves them back.
void StateTable::exchange_buffers() {
    StateTableBuffers& kept = *buffers_;
    keys_.swap(kept.keys);
    hashes_.swap(kept.hashes);
    slots_.swap(kept.slots);
    snap_fixed_.swap(kept.snap_fixed);
    buckets_.swap(kept.buckets);
    bucket_of_.swap(kept.bucket_of);
}

std::uint32_t StateTable::value_id(std::size_t index, const Slot& slot) {
    VariableTexts& variable = variables_[index];
    std::uint64_t code = kOriginalIdentifierCode;
    switch (slot.kind()) {
        case SlotKind::Null:
            code = kNullIdentifierCode;
            break;
        case SlotKind::Original:
            break;
        case SlotKind::Number:
            // Doubles that print alike share one code; -0.0 and 0.0 do not.
            code = number_identifier_code(slot.number());
            break;
    }
    // A value whose code is new gets the next id (added); a repeated code returns the id of the
    // first value seen with it.
    const auto [id, added] = variable.by_code.intern(code);
    if (added) {
        variable.values.push_back(slot);
        // Starts with every action allowed; each action with a precondition piece on this variable
        // that fails for the value loses its bit.
        std::uint64_t enabling = ~std::uint64_t{0};
        for (const auto& [action, comparison] : comparisons_of_[index]) {
            if (!holds_for(*comparison, slot)) enabling &= ~(std::uint64_t{1} << action);
        }
        enabling_[index].push_back(enabling);
    } else if (!variable.values[id].same(slot)) {
        // Two values print alike: a state with this id may hold either, and a
        // step from it may start from either.
        enabled_exact_ = false;
        // Only single-effect actions on this variable lose remembering, because their memo is
        // keyed by this variable's id alone.
        for (const CompiledAction& action : program_.actions) {
            if (action.effects.size() == 1 && action.effects.front().target == index)
                step_memo_->set_remembering(action.index, false);
        }
    }
    return id;
}

const StepResult& StateTable::snap_step(std::size_t action, const SlotEffect& effect,
                                        const Slot* current) {
    const std::uint32_t i = effect.target;
    StepResult result;
    result.fixed = snapped(i, effect_value(effect, current), result.snapped, result.text_id);
    // The difference wraps modulo 2^64, so a smaller new id still works: entered id 5 and new id 3
    // add (2^64 - 2) × m, which is −2m modulo 2^64.
    result.hash_change = (std::uint64_t{result.text_id} - entered_key_[i]) * multipliers_[i];
    // The memo is keyed by the target's id before snapping (own_key_).
    if (step_memo_->remembering(action)) return step_memo_->remember(action, own_key_[i], result);
    step_result_ = result;
    return step_result_;
}

const std::string& StateTable::value_text(std::size_t index, std::uint32_t id) {
    VariableTexts& variable = variables_[index];
    // The texts grow to cover every id interned so far; an empty text means it is not made yet.
    if (variable.texts.size() <= id) variable.texts.resize(variable.values.size());
    std::string& text = variable.texts[id];
    if (!text.empty()) return text;
    const Slot& value = variable.values[id];
    switch (value.kind()) {
        case SlotKind::Number:
            append_fixed4(text, value.number());
            break;
        case SlotKind::Null:
            text = "null";
            break;
        case SlotKind::Original:
            text = json::to_compact(program_.variables[index].initial);
            break;
    }
    return text;
}

const StateTable::SnapEntry& StateTable::add_snap(std::size_t index, double raw) {
    SnapCache& cache = snaps_[index];
    SnapEntry entry;
    entry.raw_bits = std::bit_cast<std::uint64_t>(raw);
    // The snapped value is fixed when snapping it again returns the same value; fixed entries let
    // a state skip snapping on entry.
    entry.snapped = snap_and_clamp(program_.variables[index], raw);
    entry.text_id = value_id(index, entry.snapped);
    entry.used = true;
    if (entry.snapped.is_number()) {
        const Slot again = snap_and_clamp(program_.variables[index], entry.snapped.number());
        entry.fixed = again.same(entry.snapped);
    } else {
        entry.fixed = true;  // null is left as it is
    }
    // Keep the load factor at or below one half.
    if ((cache.count + 1) * 2 > cache.entries.size()) {
        SnapCache larger;
        larger.entries.resize(cache.entries.size() * 2);
        larger.mask = larger.entries.size() - 1;
        larger.shift = cache.shift - 1;
        for (const SnapEntry& old : cache.entries) {
            if (old.used) place(larger, old);
        }
        larger.count = cache.count;
        cache = std::move(larger);
    }
    ++cache.count;
    return place(cache, entry);
}

// Linear probing from the hash's top bits; the load factor guarantees an empty entry, so the loop
// ends.
StateTable::SnapEntry& StateTable::place(SnapCache& cache, const SnapEntry& entry) {
    std::size_t b = snap_slot(entry.raw_bits, cache.shift);
    while (cache.entries[b].used) b = (b + 1) & cache.mask;
    cache.entries[b] = entry;
    return cache.entries[b];
}

// Rehashes every state from its stored hash into a zeroed array twice the size and records each
// new bucket in bucket_of_, so the destructor clears the right ones. The old array becomes the
// spare and is zeroed by assign at the next growth.
void StateTable::grow() {
    std::vector<std::uint32_t>& buckets = buffers_->spare_buckets;
    buckets.assign(buckets_.size() * 2, 0);
    const std::size_t mask = buckets.size() - 1;
    // One fewer shift bit doubles the range of hash >> bucket_shift_ to match the doubled size.
    --bucket_shift_;
    for (std::size_t state = 0; state < states_; ++state) {
        std::size_t b = hashes_[state] >> bucket_shift_;
        while (buckets[b] != 0) b = (b + 1) & mask;
        buckets[b] = static_cast<std::uint32_t>(state + 1);
        bucket_of_[state] = static_cast<std::uint32_t>(b);
    }
    buckets_.swap(buckets);
    bucket_mask_ = mask;
}

std::pair<std::uint32_t, bool> StateTable::intern(const Slots& slots) {
    for (std::size_t i = 0; i < width_; ++i) scratch_key_[i] = value_id(i, slots[i]);
    const std::uint64_t hash = key_hash(scratch_key_.data());
    const auto found = find<kAnyWidth>(scratch_key_.data(), hash);
    // A state found is returned as it is and nothing is added.
    if (found.second) return {found.first, false};
    // Values interned as given (the initial state's) are not known to be snapped.
    make_room(1);
    // snap_fixed false makes enter() snap this state through enter_snapping.
    return {add<kAnyWidth>(found.first, hash, scratch_key_.data(), slots.data(),
                           /*snap_fixed=*/false),
            true};
}

// Room doubles at least: from 1 with one state, asking for 1 gives max(2, 2) = 2, then 4, then 8.
void StateTable::reserve_room(std::size_t count) {
    // Doubling, so that making room state after state copies little. The
    // arrays are sized, not just reserved, so rows are written in place.
    room_ = std::max(states_ + count, 2 * room_);
    keys_.resize(std::max(keys_.size(), room_ * width_));
    hashes_.resize(std::max(hashes_.size(), room_));
    slots_.resize(std::max(slots_.size(), room_ * width_));
    snap_fixed_.resize(std::max(snap_fixed_.size(), room_));
    bucket_of_.resize(std::max(bucket_of_.size(), room_));
}

void StateTable::enter_snapping(std::uint32_t state) {
    const Slot* slots = this->slots(state);
    bool fixed = true;
    for (std::size_t i = 0; i < width_; ++i) {
        // snapped comes before && so every variable is snapped even after fixed turns false.
        fixed = snapped(i, slots[i], snapped_slots_[i], snapped_key_[i]) && fixed;
        step_key_[i] = snapped_key_[i];
    }
    entered_slots_ = snapped_slots_.data();
    entered_key_ = snapped_key_.data();
    // own_key_ keeps the row's unsnapped ids, which the step memo is keyed by.
    own_key_ = keys_.data() + state * width_;
    entered_hash_ = key_hash(entered_key_);
    entered_fixed_ = fixed;
}

// Builds the identifier name:text joined by '|', in variable order.
void StateTable::after_add(std::uint32_t state) {
    if (keep_ids_) {
        const std::uint32_t* key = keys_.data() + state * width_;
        std::string id;
        for (std::size_t i = 0; i < width_; ++i) {
            if (i != 0) id += '|';
            id += names_[i];
            id += ':';
            id += value_text(i, key[i]);
        }
        ids_.push_back(std::move(id));
    }
    // Keep the load factor at or below one quarter.
    if (states_ * 4 > buckets_.size()) grow();
}

std::vector<std::uint32_t> StateTable::identifier_ranks() {
    // Identifiers share their names and separators, and value texts are
    // self-delimiting, so identifiers order like their tuples of text ranks.
    // A least-significant-first radix sort over the variables orders the tuples.
    std::vector<std::uint32_t> order(states_);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::vector<std::uint32_t> sorted(states_);
    std::vector<std::uint32_t> text_rank;
    std::vector<std::uint32_t> by_text;
    std::vector<std::size_t> start;
    // Variables are taken last to first; each pass is stable, so ties on variable i keep the order
    // set by later variables.
    for (std::size_t i = width_; i-- > 0;) {
        // Makes every value text first, so texts has one entry per id.
        for (std::uint32_t id = 0; id < variables_[i].values.size(); ++id) value_text(i, id);
        const std::vector<std::string>& texts = variables_[i].texts;
        by_text.resize(texts.size());
        std::iota(by_text.begin(), by_text.end(), std::uint32_t{0});
        std::sort(by_text.begin(), by_text.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
        text_rank.resize(texts.size());
        // Inverts the sorted ids: text_rank[id] is the id's place in bytewise text order.
        for (std::uint32_t r = 0; r < by_text.size(); ++r) text_rank[by_text[r]] = r;

        // start[r + 1] counts the states with rank r; the partial sum turns the counts into each
        // rank's first position.
        start.assign(texts.size() + 1, 0);
        for (std::size_t state = 0; state < states_; ++state)
            ++start[text_rank[keys_[state * width_ + i]] + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const std::uint32_t state : order)
            sorted[start[text_rank[keys_[state * width_ + i]]]++] = state;
        order.swap(sorted);
    }
    std::vector<std::uint32_t> rank(states_);
    // Inverts the final order: rank[state] is its place among all states.
    for (std::uint32_t r = 0; r < states_; ++r) rank[order[r]] = r;
    return rank;
}

}  // namespace kestrova::compiler_detail
