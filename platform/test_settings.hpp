// What the end-to-end tests and the benchmarks may ask of a desktop build through its
// environment; none of it is set in ordinary use, where the program runs as it always does.
//   VELMORA_SEED=N          the random generator's seed, in place of the clock's
//   VELMORA_TICKS=N         the animation stops after N ticks, the window stays as it is
//   VELMORA_TRACE_FRAMES=1  one line "velmora: frame N" on standard error per frame shown
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace velmora::platform {

struct TestSettings {
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> tickLimit;
    bool traceFrames = false;

    static TestSettings fromEnvironment() {
        return {number(std::getenv("VELMORA_SEED")), number(std::getenv("VELMORA_TICKS")),
                std::getenv("VELMORA_TRACE_FRAMES") != nullptr};
    }

    // A whole decimal number and nothing else, or none.
    static std::optional<std::uint64_t> number(const char* text) {
        if (text == nullptr || *text < '0' || *text > '9') {
            return std::nullopt;
        }
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (errno != 0 || *end != '\0') {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(value);
    }
};

}  // namespace velmora::platform
