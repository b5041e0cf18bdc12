/*
 * Reads and stores numeric attribute values, and builds the canonical identifier text by which
 * states are told apart.
 */
#include "compiler/state_space.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compiler/identifier_text.hpp"

namespace kestrova {

std::optional<double> numeric_reading(const AttributeMap& attributes, const std::string& name) {
    const auto it = attributes.find(name);
    if (it == attributes.end() || !it->second.is_number()) return std::nullopt;
    return it->second.as_double();
}

json::Value store_number(double value) {
    // NaN and infinities become null, so a later numeric_reading of that variable gives none.
    if (!std::isfinite(value)) return json::Value(nullptr);
    return json::Value(value);
}

// Sorting pointers keeps the entries in place. Equal maps then give equal ids whatever their
// bucket order. Example: {b: 1, a: true} gives "a:true|b:1.0000".
std::string hash_state(const AttributeMap& attributes) {
    std::vector<const AttributeMap::value_type*> entries;
    entries.reserve(attributes.size());
    for (const auto& entry : attributes) entries.push_back(&entry);
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string id;
    for (const auto* entry : entries) {
        // Compared by address, so the separator goes before every entry but the first.
        if (entry != entries.front()) id += '|';
        id += entry->first;
        id += ':';
        append_identifier_value(id, entry->second);
    }
    return id;
}

}  // namespace kestrova
