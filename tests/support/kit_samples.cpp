/*
 * Runs make_samples on a folder and turns the name and mode pairs it prints into records.
 */
#include "tests/support/kit_samples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/program_runner.h"

std::vector<KitSample> make_kit_samples(const std::string& folder) {
    const ProgramRun run = run_program("make_samples", {folder});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<KitSample> samples;
    std::istringstream lines(run.out);
    KitSample sample;
    while (lines >> sample.name >> sample.mode) {
        // Drops any folders, so a/b.pcx is kept as b.pcx.
        sample.name = std::filesystem::path(sample.name).filename().string();
        samples.push_back(sample);
    }
    return samples;
}
