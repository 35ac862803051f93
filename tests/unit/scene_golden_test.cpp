// The seeded runs of the scene against their pinned hashes; the table and its history are in
// tests/golden/scene_golden.cpp, which the Windows build checks as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "tests/golden/scene_golden.hpp"

namespace velmora::scene::golden {

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

class SceneGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SceneGolden, FramesAndFlakesOfASeededRun) {
    const GoldenCase& c = GetParam();
    const Outcome got = RunCase(c);
    // VELMORA_GOLDEN_PRINT=1 prints the values for the table.
    if (std::getenv("VELMORA_GOLDEN_PRINT") != nullptr) {
        std::printf("%s frames 0x%016llxULL flakes 0x%016llxULL\n", c.name,
                    static_cast<unsigned long long>(got.frames),
                    static_cast<unsigned long long>(got.flakes));
    }
    EXPECT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.flakes, c.flakes);
}

INSTANTIATE_TEST_SUITE_P(Runs, SceneGolden, ::testing::ValuesIn(kCases, kCases + kCaseCount),
                         [](const ::testing::TestParamInfo<GoldenCase>& run) {
                             return std::string(run.param.name);
                         });

}  // namespace
}  // namespace velmora::scene::golden
