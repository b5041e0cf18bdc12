// A preparation for one run (its search stopped at the run's budget, its graphs
// in the thread's buffers) gives exactly what a preparation for every budget
// gives, whatever budget the run then asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "memory/reused_buffers.hpp"
#include "pipeline/prepared_analysis.hpp"
#include "portability_corpus.hpp"
#include "result/result_writer.hpp"
#include "scenario/scenario_reader.hpp"

namespace kestrova {
namespace {

TEST(PreparedAnalysis, OneRunPreparationEqualsAnyBudgetPreparation) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::optional<double>> budgets{std::nullopt, -3.0, 0.0, 2.5, 11.0,
                                                     40.0,         1e9,  inf, nan};
    for (const testing::CorpusEntry& entry :
         testing::portability_corpus(std::filesystem::path(KESTROVA_SOURCE_DIR) / "examples", 40)) {
        SCOPED_TRACE(entry.name);
        const ScenarioReadResult read = read_scenario(entry.text);
        if (!read.schema) continue;
        const PreparedAnalysis any_budget(*read.schema, EngineLimits{}, nullptr);
        for (const std::optional<double>& prepared_for : budgets) {
            const ReusedBuffers<GraphBuffers> buffers;
            const PreparedAnalysis one_run(*read.schema, EngineLimits{}, nullptr,
                                           PreparedAnalysis::OneRun{prepared_for, *buffers});
            // The run's own budget, and every other one (counted past the bound).
            for (const std::optional<double>& budget : budgets) {
                EXPECT_EQ(write_result(*one_run.run(budget, nullptr)),
                          write_result(*any_budget.run(budget, nullptr)));
            }
        }
    }
}

}  // namespace
}  // namespace kestrova
