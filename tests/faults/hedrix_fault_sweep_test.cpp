// HEDRIX with every heap allocation and file operation failing in turn, on
// the same three kinds of file: each run ends with status 2 and one of the
// program's messages (or none, for a short palette read), prints no more
// of the report than the clean run, and leaks nothing (under the sanitizer
// build a leak would end the run with another status); the sweep ends at
// the first call number that no longer fails, whose run equals the clean one.
#include <gtest/gtest.h>

#include <set>

#include "dos/fault_hook.h"
#include "tests/faults/fault_pictures.h"
#include "tests/support/program_runner.h"

using namespace pcximg::dos;

namespace {

constexpr long long MOST_CALLS = 50; // far more than HEDRIX makes of any kind

ProgramRun run_hedrix(const std::string& folder, const std::string& name, const std::string& fault) {
    ProgramOptions options;
    options.working_dir = folder;
    options.environment = {{"PCXIMG_SCREEN", "none"}};
    if (!fault.empty()) {
        options.environment.emplace_back("PCXIMG_FAULT", fault);
    }
    return run_program("hedrix", {name}, options);
}

struct HedrixCase {
    FaultPicture picture;
    FaultKind kind;
};

struct HedrixFaultSweep : ::testing::TestWithParam<HedrixCase> {};

TEST_P(HedrixFaultSweep, EveryCallFailsInTurn) {
    const FaultPicture& picture = GetParam().picture;
    const FaultKind kind = GetParam().kind;
    ScratchDir dir;
    write_bytes(dir.file(picture.name), picture.bytes);
    const ProgramRun clean = run_hedrix(dir.path, picture.name, "");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::set<std::string> messages = {
        "",
        "ERROR: out of memory\n",
        "ERROR: cannot open file " + picture.name + "\n",
        "ERROR: cannot read file " + picture.name + "\n",
        "Error: cannot close file " + picture.name + "\n",
    };
    long long n = 1;
    for (; n <= MOST_CALLS; ++n) {
        const std::string fault = std::string(fault_kind_name(kind)) + ":" + std::to_string(n);
        SCOPED_TRACE(picture.name + " " + fault);
        const ProgramRun run = run_hedrix(dir.path, picture.name, fault);
        if (run.status == 0 && run.out == clean.out && run.err.empty()) {
            break; // the nth call is past the last one
        }
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(messages.count(run.err), 1u) << run.err;
        EXPECT_EQ(clean.out.compare(0, run.out.size(), run.out), 0) << "printed what the clean run does not";
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    EXPECT_LE(n, MOST_CALLS) << "the fault never stopped firing";
}

std::vector<HedrixCase> hedrix_cases() {
    std::vector<HedrixCase> cases;
    for (const FaultPicture& picture : {planar_picture(), vga256_picture(), cga_picture()}) {
        for (int kind = 0; kind < FAULT_KIND_COUNT; ++kind) {
            cases.push_back({picture, static_cast<FaultKind>(kind)});
        }
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<HedrixCase>& info) {
    std::string picture = info.param.picture.name;
    picture = picture.substr(0, picture.find('.'));
    return picture + "_" + fault_kind_name(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(All, HedrixFaultSweep, ::testing::ValuesIn(hedrix_cases()), case_name);

} // namespace
