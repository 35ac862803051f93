#include "platform/test_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace velmora::platform {
namespace {

// The test settings take a whole decimal number and nothing else: anything else leaves the
// program as it runs without them.
TEST(TestSettingsTest, NumbersOnly) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"0", 0},
        {"250", 250},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},  // beyond 64 bits
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12x", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TestSettings::number(c.text), c.value) << (c.text ? c.text : "(unset)");
    }
}

}  // namespace
}  // namespace velmora::platform
