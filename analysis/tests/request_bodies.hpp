// Hosted request bodies built from the shipped examples, and a comparable text of an
// outcome, for the tests that run requests on several threads.
#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pipeline/request_analysis.hpp"
#include "portability_corpus.hpp"

namespace kestrova::testing {

inline std::string budget_text(std::optional<double> budget) {
    // Requests carry finite budgets or null.
    if (!budget || !std::isfinite(*budget)) return "null";
    return std::to_string(*budget);
}

inline std::vector<std::string> example_request_bodies(std::size_t count) {
    std::vector<std::string> bodies;
    for (const CorpusEntry& entry :
         portability_corpus(std::filesystem::path(KESTROVA_SOURCE_DIR) / "examples", count)) {
        std::string body = "{\"budget\":";
        body += budget_text(entry.budget);
        body += ",\"capability\":\"lite\",\"schema\":";
        body += entry.text;
        body += "}";
        bodies.push_back(std::move(body));
    }
    return bodies;
}

inline std::string outcome_text(const RequestOutcome& outcome) {
    if (const auto* document = std::get_if<std::string>(&outcome)) return *document;
    if (const auto* rejection = std::get_if<RequestRejection>(&outcome)) {
        return "rejected: " + rejection->message;
    }
    return "stopped";
}

}  // namespace kestrova::testing
