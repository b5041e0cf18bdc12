// Interns compiler states by their identifier without building identifier
// texts on the way.
//
// Every variable's values are interned per variable by their identifier code
// (identifier_code.hpp; "null" and the non-numeric initial value have codes of
// their own), and a state is keyed by the tuple of its value ids. Two values
// print alike exactly when their codes are equal and the keys are the same in
// every state, so two tuples are equal exactly when their identifiers are.
// Value texts are made only for identifiers a caller asks for and for ordering
// states by identifier.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "compiler/code_ids.hpp"
#include "compiler/compiler_program.hpp"
#include "compiler/step_memo.hpp"
#include "memory/reused_buffers.hpp"
#include "numeric/fixed_count.hpp"

namespace kestrova::compiler_detail {

// splitmix64 finaliser
constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// A key width given at compile time (1 to kMaxFixedWidth), so that the
// per-step key compares and copies unroll; kAnyWidth: the table's own.
inline constexpr std::size_t kAnyWidth = kAnyCount;
inline constexpr std::size_t kMaxFixedWidth = 8;

// Copies a row of `width` elements; with a width known at compile time as one
// block of known size, which becomes a few wide moves, where a copy of a
// length known only at run time may become a call per row.
template <std::size_t Width, class T>
inline void copy_row(const T* from, std::size_t width, T* to) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (Width == kAnyWidth) {
        std::copy_n(from, width, to);  // copies nothing, and touches no pointer, for width 0
    } else {
        std::memcpy(to, from, Width * sizeof(T));
    }
}

// A key of a width known at compile time as 64-bit words of two ids each (the
// last word's upper half zero for an odd width), so that a step's key lives in
// registers. A step's key written to memory id by id and read back as wider
// words would wait for the stores to reach the cache on every probe.
template <std::size_t Width>
struct KeyWords {
    static constexpr std::size_t kCount = (Width + 1) / 2;
    static constexpr std::size_t kPairs = Width / 2;
    // Where in its word the id of an odd index sits.
    static constexpr unsigned kOddShift = std::endian::native == std::endian::big ? 0 : 32;
    static constexpr unsigned kEvenShift = 32 - kOddShift;
    std::array<std::uint64_t, kCount> words{};

    // Word by word, each loaded and stored whole: a word put together in
    // memory from narrower stores would be read back only once they reach the cache.
    static KeyWords load(const std::uint32_t* key) {
        KeyWords loaded;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kPairs; ++k)
            std::memcpy(&loaded.words[k], key + 2 * k, sizeof(std::uint64_t));
        if constexpr (Width % 2 != 0)
            loaded.words[kPairs] = std::uint64_t{key[Width - 1]} << kEvenShift;
        return loaded;
    }
    void store(std::uint32_t* key) const {
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kPairs; ++k)
            std::memcpy(key + 2 * k, &words[k], sizeof(std::uint64_t));
        if constexpr (Width % 2 != 0)
            key[Width - 1] = static_cast<std::uint32_t>(words[kPairs] >> kEvenShift);
    }
    // The key with `id` at `index`: only the word that holds it changes.
    KeyWords with(std::size_t index, std::uint32_t id) const {
        const unsigned shift = (index & 1) != 0 ? kOddShift : kEvenShift;
        const std::uint64_t lane = std::uint64_t{0xFFFFFFFF} << shift;
        const std::uint64_t put = std::uint64_t{id} << shift;
        KeyWords changed = *this;
        const std::size_t word = index / 2;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kCount; ++k) {
            if (k == word) changed.words[k] = (words[k] & ~lane) | put;
        }
        return changed;
    }
    bool operator==(const KeyWords& other) const {
        std::uint64_t differ = 0;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kCount; ++k) differ |= words[k] ^ other.words[k];
        return differ == 0;
    }
};

// Writes a key to a row of the table.
template <std::size_t Width>
inline void put_key(const std::uint32_t* key, std::size_t width, std::uint32_t* row) {
    copy_row<Width>(key, width, row);
}
template <std::size_t Width>
inline void put_key(const KeyWords<Width>& key, std::size_t, std::uint32_t* row) {
    key.store(row);
}

// The entry of a snap cache for a raw number's bits: the top bits of a
// Fibonacci hash, which spreads neighbouring numbers apart.
inline std::size_t snap_slot(std::uint64_t bits, unsigned shift) {
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> shift);
}

// The table's large arrays, kept by the thread between compilations.
struct StateTableBuffers {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint64_t> hashes;
    std::vector<Slot> slots;
    // By state: snapping gives each of its values back, so entering it needs
    // no snapping.
    std::vector<std::uint8_t> snap_fixed;
    std::vector<std::uint32_t> buckets;  // all empty between compilations
    std::vector<std::uint32_t> spare_buckets;
    std::vector<std::uint32_t> bucket_of;
    StepMemo step_memo;

    std::size_t retained_bytes() const {
        return capacity_bytes(keys) + capacity_bytes(hashes) + capacity_bytes(slots) +
               capacity_bytes(snap_fixed) + capacity_bytes(buckets) +
               capacity_bytes(spare_buckets) + capacity_bytes(bucket_of) +
               step_memo.retained_bytes();
    }
    void release() { *this = StateTableBuffers{}; }
};

class StateTable {
  public:
    // Identifier texts are built for new states only when `keep_ids` is set.
    StateTable(const Program& program, bool keep_ids);
    ~StateTable();
    StateTable(const StateTable&) = delete;
    StateTable& operator=(const StateTable&) = delete;

    // Index of the state with these exact values' identifier, adding it when
    // new (second = true). A new state keeps `slots` as its values.
    std::pair<std::uint32_t, bool> intern(const Slots& slots);

    // Makes room for `count` more states, so that the next `count` new states
    // move no storage (and slots() stays where it is meanwhile). Must come
    // before every new state.
    void make_room(std::size_t count) {
        if (states_ + count > room_) reserve_room(count);
    }

    // The entered state's fields, copied where a step's stores cannot reach
    // them, so that a run of steps keeps them in registers.
    struct Entered {
        const Slot* slots;
        const std::uint32_t* key;
        const std::uint32_t* own_key;
        std::uint64_t hash;
        bool fixed;
    };

    // Action steps from one state: `enter` takes the state's values, and each
    // step's result is then interned, adding it when new. Every number is
    // snapped and clamped first; a new state keeps the snapped values.
    // The entered fields come back as well, for steps that take them from
    // registers rather than reading back what was just stored.
    template <std::size_t Width>
    Entered enter(std::uint32_t state) {
        if (!snap_fixed_[state]) {
            enter_snapping(state);
            return entered();
        }
        // Snapping gives every value back: the state's own values, key and hash.
        const Entered here{slots(state), keys_.data() + state * width_,
                           keys_.data() + state * width_, hashes_[state], true};
        entered_slots_ = here.slots;
        entered_key_ = here.key;
        own_key_ = here.own_key;
        copy_row<Width>(here.key, width_, step_key_.data());
        entered_hash_ = here.hash;
        entered_fixed_ = true;
        return here;
    }
    // The step of `action` from the entered state, whose values are `current`,
    // when no transition follows the action. `Width` is the table's width or kAnyWidth.
    template <std::size_t Width>
    std::uint32_t intern_effects(const CompiledAction& action, const Slot* current);
    // The same for each of the `enabled` actions (bit a: action a) in program
    // order from the state `here` that enter() gave, reported as emit(to, action).
    template <std::size_t Width, class Emit>
    void intern_enabled_effects(const Program& program, const Entered& here, std::uint64_t enabled,
                                const Slot* current, Emit&& emit);
    // A step's result before snapping, of which only the `touched` slots may
    // differ from the entered values.
    template <std::size_t Width>
    std::uint32_t intern_step(const Slots& raw, const std::vector<std::uint32_t>& touched);

    // Whether enabled_actions() may be asked: at most 64 actions, and so far
    // every value id stands for one exact value (two values that print alike
    // may pass different preconditions).
    bool knows_enabled_actions() const { return enabled_exact_; }
    // The actions whose preconditions hold for `state`'s values (bit a:
    // action a), read off its value ids.
    template <std::size_t Width>
    std::uint64_t enabled_actions(std::uint32_t state) const {
        const std::size_t width = key_width<Width>();
        const std::uint32_t* key = keys_.data() + state * width;
        const std::vector<std::uint64_t>* enabling = enabling_.data();
        std::uint64_t actions = open_actions_;
        for (std::size_t i = 0; i < width; ++i) actions &= enabling[i][key[i]];
        return actions;
    }

    std::size_t size() const { return states_; }
    // Only when built with `keep_ids`.
    const std::string& id(std::uint32_t state) const { return ids_[state]; }
    const Slot* slots(std::uint32_t state) const { return slots_.data() + state * width_; }

    // By state: the rank of its identifier among all states' identifiers in
    // bytewise order (a permutation of 0 .. size() - 1).
    std::vector<std::uint32_t> identifier_ranks();

  private:
    // A snapped number with its value id, cached by the bits of the raw number.
    struct SnapEntry {
        std::uint64_t raw_bits = 0;
        Slot snapped;
        std::uint32_t text_id = 0;
        bool used = false;
        bool fixed = false;  // snapping `snapped` again gives it back
    };

    // A variable's snapped numbers: open addressing, size a power of two.
    struct SnapCache {
        std::vector<SnapEntry> entries;
        std::size_t mask = 0;  // entries.size() - 1
        unsigned shift = 64;   // a hash's top bits pick the entry
        std::size_t count = 0;
    };

    struct VariableTexts {
        CodeIds by_code;
        std::vector<Slot> values;        // by value id: a value with that code
        std::vector<std::string> texts;  // by value id, made on demand
    };

    Entered entered() const {
        return {entered_slots_, entered_key_, own_key_, entered_hash_, entered_fixed_};
    }
    // The step of `action`, whose only effect is `effect`, from the entered state.
    template <std::size_t Width>
    std::uint32_t intern_one_effect(const Entered& entered, const CompiledAction& action,
                                    const SlotEffect& effect, const Slot* current);

    std::uint32_t value_id(std::size_t variable, const Slot& slot);
    // The target's value after a step of `action`, whose only effect is
    // `effect`, when not remembered.
    const StepResult& snap_step(std::size_t action, const SlotEffect& effect, const Slot* current);
    // The value text of a value id, made when first asked for.
    const std::string& value_text(std::size_t variable, std::uint32_t id);
    const SnapEntry& snap(std::size_t variable, double raw);
    const SnapEntry& add_snap(std::size_t variable, double raw);
    static SnapEntry& place(SnapCache& cache, const SnapEntry& entry);
    // A key's hash is the sum of its ids times their variables' multipliers.
    std::uint64_t key_hash(const std::uint32_t* key) const;
    // Returns whether snapping `slot` again gives it back.
    bool snapped(std::size_t variable, const Slot& raw, Slot& slot, std::uint32_t& text_id);
    template <std::size_t Width>
    std::size_t key_width() const {
        return Width == kAnyWidth ? width_ : Width;
    }
    template <std::size_t Width>
    std::pair<std::uint32_t, bool> find(const std::uint32_t* key, std::uint64_t hash) const;
    template <std::size_t Width>
    std::pair<std::uint32_t, bool> find(const KeyWords<Width>& key, std::uint64_t hash) const;
    // The state for which same(state) holds, probing from the hash's bucket,
    // or else the empty bucket where it belongs.
    template <class Same>
    std::pair<std::uint32_t, bool> probe(std::uint64_t hash, Same&& same) const;
    // The state of the step whose key is in step_key_ (its touched slots'
    // values in touched_slots_), added when new; step_key_ is then the entered key again.
    template <std::size_t Width>
    std::uint32_t finish_step(std::uint64_t hash, bool fixed,
                              const std::vector<std::uint32_t>& touched);
    // Adds the state with this key and these values in the empty `bucket`.
    template <std::size_t Width, class Key>
    std::uint32_t add(std::uint32_t bucket, std::uint64_t hash, const Key& key, const Slot* values,
                      bool snap_fixed);
    // The new state's identifier (when kept), and more buckets when the table is full.
    void after_add(std::uint32_t state);
    void grow();
    void reserve_room(std::size_t count);
    // enter() for a state whose values snapping may change (the initial one).
    void enter_snapping(std::uint32_t state);
    // Swaps the arrays with the thread's kept ones (in at the start, back at the end).
    void exchange_buffers();

    const Program& program_;
    std::size_t width_;
    bool keep_ids_;
    std::size_t states_ = 0;
    std::size_t room_ = 0;  // states the arrays below have rows for
    std::vector<std::string> names_;
    std::vector<VariableTexts> variables_;
    std::vector<SnapCache> snaps_;              // by variable
    ReusedBuffers<StateTableBuffers> buffers_;  // swapped into the arrays below
    std::vector<std::uint32_t> keys_;           // width_ text ids per state
    std::vector<std::uint64_t> hashes_;         // by state: its key_hash
    std::vector<Slot> slots_;                   // width_ values per state
    std::vector<std::uint8_t> snap_fixed_;      // by state
    std::vector<std::string> ids_;
    std::vector<std::uint32_t> buckets_;      // state index + 1; 0 is empty
    std::size_t bucket_mask_ = 0;             // buckets_.size() - 1
    unsigned bucket_shift_ = 64;              // a hash's top bits pick its bucket
    std::vector<std::uint64_t> multipliers_;  // by variable, odd
    // By variable, by value id: the actions whose every precondition piece on
    // that variable holds for the value.
    std::vector<std::vector<std::uint64_t>> enabling_;
    // By variable: the precondition pieces that read it, with their actions.
    std::vector<std::vector<std::pair<std::uint32_t, const SlotComparison*>>> comparisons_of_;
    std::uint64_t open_actions_ = 0;  // the actions that some state may enable
    bool enabled_exact_ = false;
    std::vector<std::uint32_t> bucket_of_;  // by state: its bucket
    std::vector<std::uint32_t> scratch_key_;
    std::vector<std::uint32_t> step_key_;
    // The entered state's values and key, snapped: its own row of the table
    // when snapping gives every value back, else the two arrays below.
    const Slot* entered_slots_ = nullptr;
    const std::uint32_t* entered_key_ = nullptr;
    Slots snapped_slots_;
    std::vector<std::uint32_t> snapped_key_;
    std::uint64_t entered_hash_ = 0;
    bool entered_fixed_ = false;  // snapping gives every entered value back
    Slots touched_slots_;         // the touched slots of a step, snapped
    // The entered state's own key, the ids of its values before snapping.
    const std::uint32_t* own_key_ = nullptr;
    // The thread's, in buffers_. An action is remembered while every value id
    // of its target stands for one exact value (kind and bits); value_id stops
    // it when two values print alike.
    StepMemo* step_memo_ = nullptr;
    StepResult step_result_;  // a step's result that is not remembered
};

// The per-step paths below are inline: they run for every action step.

// A key hashes to the sum of id × multiplier over its slots (multiply-shift
// hashing of the vector of ids, whose top bits are near-universal), so a step
// that changes a few slots updates the hash of the state it started from
// instead of rehashing: each changed id adds (new - old) × multiplier.
inline std::uint64_t StateTable::key_hash(const std::uint32_t* key) const {
    std::uint64_t hash = 0;
    for (std::size_t i = 0; i < width_; ++i) hash += key[i] * multipliers_[i];
    return hash;
}

// Snapping is a function of the raw number's bits, and an action step meets
// the same few raw numbers over and over: each is snapped and printed once.
inline const StateTable::SnapEntry& StateTable::snap(std::size_t index, double raw) {
    const SnapCache& cache = snaps_[index];
    const SnapEntry* entries = cache.entries.data();
    const auto bits = std::bit_cast<std::uint64_t>(raw);
    const std::size_t mask = cache.mask;
    for (std::size_t b = snap_slot(bits, cache.shift);; b = (b + 1) & mask) {
        const SnapEntry& entry = entries[b];
        if (!entry.used) break;
        if (entry.raw_bits == bits) return entry;
    }
    return add_snap(index, raw);
}

inline bool StateTable::snapped(std::size_t variable, const Slot& raw, Slot& slot,
                                std::uint32_t& text_id) {
    if (raw.is_number()) {
        const SnapEntry& entry = snap(variable, raw.number());
        slot = entry.snapped;
        text_id = entry.text_id;
        return entry.fixed;
    }
    // Non-numbers are left as they are.
    slot = raw;
    text_id = value_id(variable, raw);
    return true;
}

// Whether two keys of `width` ids are equal: up to eight slots in straight-line
// code, with no branch per slot.
// With a width known at compile time the switch folds away.
inline bool same_key(const std::uint32_t* a, const std::uint32_t* b, std::size_t width) {
    std::uint32_t differ = 0;
    switch (width) {
        default:
            for (std::size_t i = 8; i < width; ++i) differ |= a[i] ^ b[i];
            [[fallthrough]];
        case 8:
            differ |= a[7] ^ b[7];
            [[fallthrough]];
        case 7:
            differ |= a[6] ^ b[6];
            [[fallthrough]];
        case 6:
            differ |= a[5] ^ b[5];
            [[fallthrough]];
        case 5:
            differ |= a[4] ^ b[4];
            [[fallthrough]];
        case 4:
            differ |= a[3] ^ b[3];
            [[fallthrough]];
        case 3:
            differ |= a[2] ^ b[2];
            [[fallthrough]];
        case 2:
            differ |= a[1] ^ b[1];
            [[fallthrough]];
        case 1:
            differ |= a[0] ^ b[0];
            [[fallthrough]];
        case 0:
            break;
    }
    return differ == 0;
}

template <class Same>
inline std::pair<std::uint32_t, bool> StateTable::probe(std::uint64_t hash, Same&& same) const {
    const std::uint32_t* buckets = buckets_.data();
    const std::size_t mask = bucket_mask_;
    std::size_t b = hash >> bucket_shift_;
    for (; buckets[b] != 0; b = (b + 1) & mask) {
        // The table is sparse, so a probe mostly meets the state it looks for.
        const std::uint32_t state = buckets[b] - 1;
        if (same(state)) return {state, true};
    }
    return {static_cast<std::uint32_t>(b), false};
}

// The state with this key (true), or else the empty bucket where it belongs.
template <std::size_t Width>
inline std::pair<std::uint32_t, bool> StateTable::find(const std::uint32_t* key,
                                                       std::uint64_t hash) const {
    const std::uint32_t* keys = keys_.data();
    const std::size_t width = key_width<Width>();
    return probe(hash, [&](std::uint32_t state) {
        const std::uint32_t* known = keys + state * width;
        // With a width known at compile time, one compare of a block of known size.
        return Width == kAnyWidth ? same_key(known, key, width)
                                  : std::memcmp(known, key, Width * sizeof(std::uint32_t)) == 0;
    });
}

template <std::size_t Width>
inline std::pair<std::uint32_t, bool> StateTable::find(const KeyWords<Width>& key,
                                                       std::uint64_t hash) const {
    const std::uint32_t* keys = keys_.data();
    return probe(hash, [&](std::uint32_t state) {
        return KeyWords<Width>::load(keys + state * Width) == key;
    });
}

template <std::size_t Width, class Key>
inline std::uint32_t StateTable::add(std::uint32_t bucket, std::uint64_t hash, const Key& key,
                                     const Slot* values, bool snap_fixed) {
    const std::size_t width = key_width<Width>();
    const auto state = static_cast<std::uint32_t>(states_);
    bucket_of_[state] = bucket;  // first: the destructor clears what it lists
    buckets_[bucket] = state + 1;
    ++states_;
    hashes_[state] = hash;
    snap_fixed_[state] = snap_fixed ? 1 : 0;
    // `values` may be another row of slots_, never this new one.
    put_key<Width>(key, width, keys_.data() + state * width);
    copy_row<Width>(values, width, slots_.data() + state * width);
    if (keep_ids_ || states_ * 4 > buckets_.size()) after_add(state);
    return state;
}

template <std::size_t Width>
inline std::uint32_t StateTable::finish_step(std::uint64_t hash, bool fixed,
                                             const std::vector<std::uint32_t>& touched) {
    std::uint32_t* key = step_key_.data();
    auto [state, known] = find<Width>(key, hash);
    if (!known) {
        // The entered values, then the touched ones in their place.
        state = add<Width>(state, hash, key, entered_slots_, fixed);
        Slot* values = slots_.data() + state * key_width<Width>();
        for (const std::uint32_t i : touched) values[i] = touched_slots_[i];
    }
    for (const std::uint32_t i : touched) key[i] = entered_key_[i];
    return state;
}

template <std::size_t Width>
[[gnu::always_inline]] inline std::uint32_t StateTable::intern_one_effect(
    const Entered& entered, const CompiledAction& action, const SlotEffect& effect,
    const Slot* current) {
    const std::uint32_t i = effect.target;
    const StepResult* remembered = step_memo_->find(action.index, entered.own_key[i]);
    const StepResult& result =
        remembered != nullptr ? *remembered : snap_step(action.index, effect, current);
    const std::uint64_t hash = entered.hash + result.hash_change;
    if constexpr (Width != kAnyWidth) {
        // One id changes: the step's key in registers.
        const KeyWords<Width> key = KeyWords<Width>::load(entered.key).with(i, result.text_id);
        auto [state, known] = find<Width>(key, hash);
        if (!known) {
            const Slot value = result.snapped;
            state = add<Width>(state, hash, key, entered.slots, result.fixed && entered.fixed);
            slots_[state * Width + i] = value;
        }
        return state;
    } else {
        // step_key_ holds the entered key between steps; one slot changes, and changes back.
        std::uint32_t* key = step_key_.data();
        key[i] = result.text_id;
        auto [state, known] = find<Width>(key, hash);
        if (!known) {
            const Slot value = result.snapped;
            state = add<Width>(state, hash, key, entered.slots, result.fixed && entered.fixed);
            slots_[state * width_ + i] = value;
        }
        key[i] = entered.key[i];
        return state;
    }
}

template <std::size_t Width, class Emit>
inline void StateTable::intern_enabled_effects(const Program& program, const Entered& here,
                                               std::uint64_t enabled, const Slot* current,
                                               Emit&& emit) {
    const CompiledAction* actions = program.actions.data();
    // Every action in turn rather than the set bits alone, eight to a block
    // of straight-line code: each action's test is a branch of its own, which
    // predicts better than one loop whose length changes from state to state.
    // No bit is set past the last action, so a block needs no bound.
    const std::size_t count = program.actions.size();
    for (std::size_t block = 0; block < count; block += 8) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t a = block + k;
            if (((enabled >> a) & 1) == 0) continue;
            const CompiledAction& action = actions[a];
            emit(action.effects.size() == 1
                     ? intern_one_effect<Width>(here, action, action.effects.front(), current)
                     : intern_effects<Width>(action, current),
                 action);
        }
    }
}

template <std::size_t Width>
inline std::uint32_t StateTable::intern_effects(const CompiledAction& action, const Slot* current) {
    // The common action, one effect: one slot changes.
    if (action.effects.size() == 1)
        return intern_one_effect<Width>(entered(), action, action.effects.front(), current);
    // step_key_ holds the entered key between steps; only the targets' ids change.
    std::uint32_t* key = step_key_.data();
    std::uint64_t hash = entered_hash_;
    bool fixed = entered_fixed_;
    for (const SlotEffect& effect : action.effects) {
        const std::uint32_t i = effect.target;
        fixed = snapped(i, effect_value(effect, current), touched_slots_[i], key[i]) && fixed;
        hash += (std::uint64_t{key[i]} - entered_key_[i]) * multipliers_[i];
    }
    // Without transitions the touched slots are the effects' targets.
    return finish_step<Width>(hash, fixed, action.touched);
}

template <std::size_t Width>
inline std::uint32_t StateTable::intern_step(const Slots& raw,
                                             const std::vector<std::uint32_t>& touched) {
    std::uint32_t* key = step_key_.data();
    std::uint64_t hash = entered_hash_;
    bool fixed = entered_fixed_;
    for (const std::uint32_t i : touched) {
        fixed = snapped(i, raw[i], touched_slots_[i], key[i]) && fixed;
        hash += (std::uint64_t{key[i]} - entered_key_[i]) * multipliers_[i];
    }
    return finish_step<Width>(hash, fixed, touched);
}

}  // namespace kestrova::compiler_detail
