// The settings file beside the executable: where it lies, reading and writing one key, and
// the text form of numbers, the same whatever the user's regional settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace velmora::app {

constexpr const char* kSection = "Inf";

// The executable's folder, one separator, the executable's name and ".ini".
std::string SettingsFilePath(const platform::ExecutableLocation& executable);

// The key's value with surrounding blanks removed; empty when there is none.
std::string ReadSetting(platform::Platform& platform, const std::string& section,
                        const std::string& key);
void WriteSetting(platform::Platform& platform, const std::string& section, const std::string& key,
                  const std::string& value);

// Value text: a blank in place of the sign of a number that is not negative, a period as the
// decimal separator, up to seven significant digits, whole numbers without a point.
std::string ValueText(float number);
std::string ValueText(std::int16_t index);

// The number at the start of a value text: blanks, tabs and line feeds are skipped wherever
// they stand; sign, digits with one period, exponent; 0 when there is none.
double ReadNumber(std::string_view text);
// Rounded half to even into 16 bits; none when the number lies beyond them.
std::optional<std::int16_t> ReadIndex(std::string_view text);
float ReadPosition(std::string_view text);

}  // namespace velmora::app
