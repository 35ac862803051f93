// The settings file: where it lies, reading and writing one key, and the text form of numbers,
// the same whatever the user's regional settings.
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

// The file of one run, chosen once at start-up and used for every write: beside the
// executable when that file can be written there (a portable copy, a folder of the user's),
// else the platform's per-user file (an installation the user cannot write to). Until the
// per-user file exists, reads come from the file beside the executable: an administrator's
// defaults. Choosing it also finishes a write that was cut short (or says on standard error
// why that was not safe) and removes what interrupted writes left beside it. The keys are read
// from one read of the whole file, so a start never sees some keys of one version and some of
// another; a write reads it afresh.
class SettingsFile {
  public:
    explicit SettingsFile(platform::Platform& platform);

    // The key's value with surrounding blanks removed; empty when there is none.
    std::string Read(const std::string& section, const std::string& key);
    // A refused write does not stop the program; the first one of a run is told on standard
    // error, naming the file and the reason. The per-user file's folder is made at the first
    // write.
    void Write(const std::string& section, const std::string& key, const std::string& value);
    // All the keys as one replacement of the file: all of them are stored, or none.
    void WriteAll(const std::string& section, const platform::ProfileStore::KeyValues& entries);

  private:
    platform::ProfileStore& store_;
    std::string path_;
    std::string readPath_;
    std::optional<std::string> snapshot_;
    bool perUser_ = false;
    bool folderMade_ = false;
    bool failureTold_ = false;
};

std::string ReadSetting(SettingsFile& file, const std::string& section, const std::string& key);
void WriteSetting(SettingsFile& file, const std::string& section, const std::string& key,
                  const std::string& value);
// The exit's keys, written together.
void WriteSettings(SettingsFile& file, const std::string& section,
                   const platform::ProfileStore::KeyValues& entries);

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
