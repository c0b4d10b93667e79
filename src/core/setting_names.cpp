/*
 * Builds one constant table describing the settings and answers questions about it. The small
 * builder functions bring each kind of setting declaration into the common SettingInfo form, and
 * findSetting looks entries up by section and key without regard to case. The other functions work
 * on a found entry or on its kind, so checking a whole number takes two steps: valueFitsKind for
 * the form of the text, then inRange for the parsed value.
 */
#include "core/setting_names.h"

#include <array>
#include <charconv>

#include "platform/ascii_text.h"

namespace aircaster {
namespace setting {

namespace {

constexpr SettingInfo number(const IntSetting& s) {
    return {s.section, s.key, SettingKind::WholeNumber, 0, s.low, s.high, true, s.fallback, {}};
}
// The 0 only fills the default's place; hasDefault is false, so defaultText gives empty text
// instead of "0".
constexpr SettingInfo numberWithoutDefault(const IntSetting& s) {
    return {s.section, s.key, SettingKind::WholeNumber, 0, s.low, s.high, false, 0, {}};
}
constexpr SettingInfo flag(const BoolSetting& s) {
    return {s.section, s.key, SettingKind::Flag, 0, 0, 1, true, s.fallback ? 1 : 0, {}};
}
// The number limits have no effect for text, since inRange tests whole numbers only.
constexpr SettingInfo text(const TextSetting& s) {
    return {s.section, s.key, SettingKind::Text, 0, kMinNumber, kMaxNumber, true, 0, s.fallback};
}
// One entry stands for the whole series: the key field holds the prefix, and a count above 0 tells
// findSetting to expect a number after it.
constexpr SettingInfo numbered(const NumberedIntSetting& s) {
    return {s.section,  s.prefix, SettingKind::WholeNumber, s.count, s.low, s.high, true,
            s.fallback, {}};
}
constexpr SettingInfo numbered(const NumberedTextSetting& s) {
    return {s.section, s.prefix, SettingKind::Text, s.count, kMinNumber, kMaxNumber,
            true,      0,        s.fallback};
}

// The included list is expanded with these macros, each turning a line into one builder call that
// uses just the name and ignores the other arguments. A new kind of line in the list needs a macro
// here and its #undef below.
constexpr std::array kTable = {
#define SETTING_NUMBER(name, ...) number(name),
#define SETTING_FLAG(name, ...) flag(name),
#define SETTING_TEXT(name, ...) text(name),
#define SETTING_NUMBER_NO_DEFAULT(name, ...) numberWithoutDefault(name),
#define SETTING_NUMBERED_NUMBER(name, ...) numbered(name),
#define SETTING_NUMBERED_TEXT(name, ...) numbered(name),
#include "core/setting_names_table.inc"
#undef SETTING_NUMBER
#undef SETTING_FLAG
#undef SETTING_TEXT
#undef SETTING_NUMBER_NO_DEFAULT
#undef SETTING_NUMBERED_NUMBER
#undef SETTING_NUMBERED_TEXT
};

// Whether `key` is `prefix` followed by a number from 1 to `count` written without a
// leading zero.
bool numberedKeyOf(std::string_view key, std::string_view prefix, int count) {
    // The key must be longer than the prefix, which also guarantees that digits[0] below exists.
    if (key.size() <= prefix.size() || !equalsIgnoringCase(key.substr(0, prefix.size()), prefix)) {
        return false;
    }
    std::string_view digits = key.substr(prefix.size());
    if (digits[0] == '0') return false;
    int n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // With a count of 5, "5" passes, "6" is too high, "5x" leaves a character unread, and "-1"
    // parses but is below 1.
    return error == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= count;
}

}  // namespace

std::span<const SettingInfo> allSettings() {
    return kTable;
}

// The result points into the constant table, so it stays valid and must not be freed. Keys of a
// numbered series share one entry, so the number has to be taken from the key itself.
const SettingInfo* findSetting(std::string_view section, std::string_view key) {
    for (const SettingInfo& info : kTable) {
        if (!equalsIgnoringCase(section, info.section)) continue;
        if (info.count > 0 ? numberedKeyOf(key, info.key, info.count)
                           : equalsIgnoringCase(key, info.key)) {
            return &info;
        }
    }
    return nullptr;
}

bool perUserSection(std::string_view section) {
    return equalsIgnoringCase(section, kMainWindowSection);
}

// Flags and texts pass with any value here; valueFitsKind is what holds a flag to "0" or "1".
bool inRange(const SettingInfo& info, int value) {
    return info.kind != SettingKind::WholeNumber || (value >= info.low && value <= info.high);
}

std::string defaultText(const SettingInfo& info) {
    // Empty text can also be the real default of a text setting, so hasDefault is what tells the
    // two apart.
    if (!info.hasDefault) return {};
    if (info.kind == SettingKind::Text) return std::string(info.textDefault);
    return std::to_string(info.numberDefault);
}

std::string rangeText(const SettingInfo& info) {
    if (info.kind == SettingKind::Flag) return "0 or 1";
    if (info.kind == SettingKind::Text) return "any text";
    // Tested before the open upper end, which would otherwise print the lowest number followed by
    // "and up".
    if (info.low == kMinNumber && info.high == kMaxNumber) return "any whole number";
    if (info.high == kMaxNumber) return std::to_string(info.low) + " and up";
    return std::to_string(info.low) + " to " + std::to_string(info.high);
}

SettingKind settingKind(std::string_view section, std::string_view key) {
    const SettingInfo* info = findSetting(section, key);
    // An unknown setting counts as text, so valueFitsKind accepts any value for it.
    return info ? info->kind : SettingKind::Text;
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
            // The whole text must be one int: "-5" fits, while "+5", " 5", "12a" and a number too
            // large for int do not. The setting's own limits are not checked here.
            return !text.empty() && error == std::errc() && ptr == end;
        }
    }
    return false;
}

}  // namespace setting
}  // namespace aircaster
