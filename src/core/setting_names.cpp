#include "core/setting_names.h"

#include <array>
#include <charconv>

namespace aircaster {
namespace setting {

namespace {

struct KeyKind {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
};

constexpr KeyKind of(const IntSetting& s) {
    return {s.section, s.key, SettingKind::WholeNumber};
}
constexpr KeyKind of(const BoolSetting& s) {
    return {s.section, s.key, SettingKind::Flag};
}

constexpr std::array kKinds = {
    of(kDialUpKbps),
    of(kBroadBandKbps),
    of(kInstalled),
    of(kCustomAsxBanner),
    of(kVersionCheckDate),
    KeyKind{kSettingsSection, kLastCheckVersionKey, SettingKind::WholeNumber},
    of(kLiveSources),
    of(kServerPort),
    of(kPreviousServerPort),
    of(kHostKnown),
    of(kFirstDisplay),
    of(kStreamSendIntervalMs),
    of(kServiceEnabled),
    KeyKind{kVoxAudioSection, kSampleRateKey, SettingKind::WholeNumber},
    KeyKind{kVoxAudioSection, kChannelsKey, SettingKind::WholeNumber},
    KeyKind{kVoxAudioSection, kCodecKey, SettingKind::WholeNumber},
    KeyKind{kRawAudioSection, kSampleRateKey, SettingKind::WholeNumber},
    KeyKind{kRawAudioSection, kChannelsKey, SettingKind::WholeNumber},
    KeyKind{kRawAudioSection, kCodecKey, SettingKind::WholeNumber},
    KeyKind{kMainWindowSection, kWindowXKey, SettingKind::WholeNumber},
    KeyKind{kMainWindowSection, kWindowYKey, SettingKind::WholeNumber},
    KeyKind{kMainWindowSection, kWindowWidthKey, SettingKind::WholeNumber},
    KeyKind{kMainWindowSection, kWindowHeightKey, SettingKind::WholeNumber},
    KeyKind{kMainWindowSection, kWindowMaximizedKey, SettingKind::Flag},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// "Device1" ... "Device8" of the live section.
bool isLiveDeviceKey(std::string_view section, std::string_view key) {
    if (!sameName(section, kLiveSection) || key.size() != kLiveDevicePrefix.size() + 1) {
        return false;
    }
    const char n = key.back();
    return sameName(key.substr(0, kLiveDevicePrefix.size()), kLiveDevicePrefix) && n >= '1' &&
           n <= '8';
}

}  // namespace

SettingKind settingKind(std::string_view section, std::string_view key) {
    if (isLiveDeviceKey(section, key)) return SettingKind::WholeNumber;
    for (const KeyKind& k : kKinds) {
        if (sameName(section, k.section) && sameName(key, k.key)) return k.kind;
    }
    return SettingKind::Text;
}

bool valueFitsKind(std::string_view text, SettingKind kind) {
    switch (kind) {
        case SettingKind::Text:
            return true;
        case SettingKind::Flag:
            return text == "0" || text == "1";
        case SettingKind::WholeNumber: {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [ptr, error] = std::from_chars(text.data(), end, value);
            return !text.empty() && error == std::errc() && ptr == end;
        }
    }
    return false;
}

}  // namespace setting
}  // namespace aircaster
