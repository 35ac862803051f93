// The seeded runs of the scene as a program of its own, for builds without the unit tests'
// framework (the Windows stage runs it under Wine): one "PASS name" or "FAIL name: why" line
// per run, exit status 1 on a failure.
#include <cstdio>

#include "tests/golden/scene_golden.hpp"

int main() {
    using namespace velmora::scene::golden;
    int failures = 0;
    for (std::size_t i = 0; i < kCaseCount; ++i) {
        const GoldenCase& c = kCases[i];
        const Outcome got = RunCase(c);
        if (got.frames == c.frames && got.flakes == c.flakes) {
            std::printf("PASS golden_%s\n", c.name);
        } else {
            std::printf(
                "FAIL golden_%s: frames 0x%016llx flakes 0x%016llx, pinned 0x%016llx 0x%016llx\n",
                c.name, static_cast<unsigned long long>(got.frames),
                static_cast<unsigned long long>(got.flakes),
                static_cast<unsigned long long>(c.frames),
                static_cast<unsigned long long>(c.flakes));
            ++failures;
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
