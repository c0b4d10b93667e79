#pragma once
// Every section, key and default of the settings store, in one table
// (setting_names_table.inc), with the range of each number. Code reads and writes a setting
// through its entry here (readInt(setting::kServerPort)), so a default is written once.
#include <climits>
#include <span>
#include <string>
#include <string_view>

#include "core/program_version.h"

namespace aircaster {

struct IntSetting {
    std::string_view section;
    std::string_view key;
    int fallback;
    int low = INT_MIN;
    int high = INT_MAX;
};

struct BoolSetting {
    std::string_view section;
    std::string_view key;
    bool fallback;
};

struct TextSetting {
    std::string_view section;
    std::string_view key;
    std::string_view fallback;
};

// A family of keys "<prefix>1" ... "<prefix><count>".
struct NumberedIntSetting {
    std::string_view section;
    std::string_view prefix;
    int count;
    int fallback;
    int low;
    int high;
    std::string key(int n) const { return std::string(prefix) + std::to_string(n); }
};

struct NumberedTextSetting {
    std::string_view section;
    std::string_view prefix;
    int count;
    std::string_view fallback;
    std::string key(int n) const { return std::string(prefix) + std::to_string(n); }
};

namespace setting {

// ---- Sections ---------------------------------------------------------------------------------

inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kLiveSection = "Live";
inline constexpr std::string_view kWebAccessSection = "WebAccess";
inline constexpr std::string_view kServiceSection = "Service";
inline constexpr std::string_view kVoxAudioSection = "VoxAudio";
inline constexpr std::string_view kRawAudioSection = "RawAudio";
// Per user.
inline constexpr std::string_view kMainWindowSection = "MainWindow";

// Bounds the table's ranges use.
inline constexpr int kMinNumber = INT_MIN;
inline constexpr int kMaxNumber = INT_MAX;
// What the window placement keeps a stored position and size within.
inline constexpr int kMaxWindowCoordinate = 32767;
inline constexpr int kMaxWindowSize = 32767;

// ---- The table's keys as constants ------------------------------------------------------------

#define SETTING_NUMBER(name, section, key, fallback, low, high) \
    inline constexpr IntSetting name{section, key, fallback, low, high};
#define SETTING_FLAG(name, section, key, fallback) \
    inline constexpr BoolSetting name{section, key, fallback};
#define SETTING_TEXT(name, section, key, fallback) \
    inline constexpr TextSetting name{section, key, fallback};
#define SETTING_NUMBER_NO_DEFAULT(name, section, key, low, high) \
    inline constexpr IntSetting name{section, key, 0, low, high};
#define SETTING_NUMBERED_NUMBER(name, section, prefix, count, fallback, low, high) \
    inline constexpr NumberedIntSetting name{section, prefix, count, fallback, low, high};
#define SETTING_NUMBERED_TEXT(name, section, prefix, count, fallback) \
    inline constexpr NumberedTextSetting name{section, prefix, count, fallback};
#include "core/setting_names_table.inc"
#undef SETTING_NUMBER
#undef SETTING_FLAG
#undef SETTING_TEXT
#undef SETTING_NUMBER_NO_DEFAULT
#undef SETTING_NUMBERED_NUMBER
#undef SETTING_NUMBERED_TEXT

// Older names of some of the same keys and defaults.
inline constexpr std::string_view kLastCheckVersionKey = kLastCheckVersion.key;
inline constexpr std::string_view kLiveDevicePrefix = kLiveDevice.prefix;
inline constexpr int kDefaultLiveDevice = kLiveDevice.fallback;
inline constexpr std::string_view kLiveNamePrefix = kLiveName.prefix;
inline constexpr std::string_view kLiveNameFallbackStart = "Aircaster Live ";
// VoxAudio and RawAudio share their key names.
inline constexpr std::string_view kSampleRateKey = kRawSampleRate.key;
inline constexpr std::string_view kChannelsKey = kRawChannels.key;  // 0 counts as 1
inline constexpr std::string_view kCodecKey = kRawCodec.key;
inline constexpr int kDefaultChannels = kRawChannels.fallback;
inline constexpr int kVoxDefaultRate = kVoxSampleRate.fallback;
inline constexpr int kVoxDefaultCodec = kVoxCodec.fallback;
inline constexpr int kRawDefaultRate = kRawSampleRate.fallback;
inline constexpr int kRawDefaultCodec = kRawCodec.fallback;
inline constexpr std::string_view kWindowXKey = kWindowX.key;
inline constexpr std::string_view kWindowYKey = kWindowY.key;
inline constexpr std::string_view kWindowWidthKey = kWindowWidth.key;
inline constexpr std::string_view kWindowHeightKey = kWindowHeight.key;
inline constexpr std::string_view kWindowMaximizedKey = kWindowMaximized.key;
inline constexpr bool kDefaultWindowMaximized = kWindowMaximized.fallback;

// A numbered key: the prefix and n ("Device3").
inline std::string numberedKey(std::string_view prefix, int n) {
    return std::string(prefix) + std::to_string(n);
}

// ---- Looking keys up --------------------------------------------------------------------------

// What a stored value must look like: any text, a whole number (read by readInt), or a
// flag, 0 or 1 (readBool takes any text but "0..." for true).
enum class SettingKind { Text, WholeNumber, Flag };

// One line of the table.
struct SettingInfo {
    std::string_view section;
    std::string_view key;  // a numbered family's prefix
    SettingKind kind;
    int count = 0;  // a numbered family's keys run from 1 to count
    int low = kMinNumber;
    int high = kMaxNumber;
    bool hasDefault = true;
    int numberDefault = 0;  // numbers; flags 0 or 1
    std::string_view textDefault;
};

// Every line of the table.
std::span<const SettingInfo> allSettings();
// The table's line for a key, or null for a key it does not hold. Section and key compare
// without regard to case, as the store's do; a numbered key is the prefix and a number from
// 1 to its count without leading zeros.
const SettingInfo* findSetting(std::string_view section, std::string_view key);
// Whether a section is kept per user (MainWindow) rather than machine-wide.
bool perUserSection(std::string_view section);
// Whether a number lies within the line's range (always for text and flags).
bool inRange(const SettingInfo& info, int value);
// The default as the store would hold it ("85", "1", the text); empty for none.
std::string defaultText(const SettingInfo& info);
// "1 to 65535", "-1 and up", "any whole number": the range in words.
std::string rangeText(const SettingInfo& info);

// The kind of a key of the table, or Text for one it does not name.
SettingKind settingKind(std::string_view section, std::string_view key);
// Whether `text` is a value of that kind: a whole number is an optional "-" and digits that
// fit an int.
bool valueFitsKind(std::string_view text, SettingKind kind);

}  // namespace setting
}  // namespace aircaster
