#pragma once
// Every section, key and default of the settings store, in one table. Code reads and writes a
// setting through its entry here (readInt(setting::kServerPort)), so a default is written once.
#include <string>
#include <string_view>

namespace aircaster {

struct IntSetting {
    std::string_view section;
    std::string_view key;
    int fallback;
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

// ---- Settings ---------------------------------------------------------------------------------

// Bitrates in kbit/s of every live source's low and high encoder and of the "Low" and "High"
// copies of recordings.
inline constexpr IntSetting kDialUpKbps{kSettingsSection, "DialUpKBPS", 24};
inline constexpr IntSetting kBroadBandKbps{kSettingsSection, "BroadBandKBPS", 56};
// Set once the first start of the window has placed the example recording.
inline constexpr BoolSetting kInstalled{kSettingsSection, "Installed", false};
// The folder last chosen when adding recordings.
inline constexpr TextSetting kRecordingsFolder{kSettingsSection, "Folder", ""};
inline constexpr BoolSetting kCustomAsxBanner{kSettingsSection, "CustomASXBanner", false};
inline constexpr TextSetting kCustomAsxBannerPath{kSettingsSection, "CustomASXBannerPath", ""};
inline constexpr TextSetting kCustomAsxBannerUrl{kSettingsSection, "CustomASXBannerURL", ""};
// Seconds since 1970 of the last automatic update check; 0: none yet.
inline constexpr IntSetting kVersionCheckDate{kSettingsSection, "VCheckDate", 0};
// The newest version (times 100) the user was told about. Its default is the program's own
// version times 100, which the update check supplies.
inline constexpr std::string_view kLastCheckVersionKey = "LastCheckVersion";
// The publisher's home page (the banner's link) and the credit line of the connect page.
inline constexpr TextSetting kPublisherHomePage{kSettingsSection, "PublisherHomePage",
                                                "http://www.quillmere.example/"};
inline constexpr TextSetting kPublisherCredit{kSettingsSection, "PublisherCredit",
                                              "Aircaster is made by Quillmere"};

// The page the VoiceIt add-on is downloaded from. (The VoiceIt conversion library itself is
// registered with the components, core/components.h, not in the settings.)
inline constexpr TextSetting kVoiceItAddonPage{kSettingsSection, "VoiceItAddonPage",
                                               "http://www.quillmere.example/voiceit/"};
// Addresses named in the messages of recordings that cannot be opened: the codec page for
// ".msv"/".dvf" files, the page on supported formats (the manual download page of
// install-on-demand components is in trust.conf, net/trust_settings.h); and the second sentence of
// the encrypted dictation-file message, its wording followed by the address of a program that opens
// such files.
inline constexpr TextSetting kCodecDownloadPage{kSettingsSection, "CodecDownloadPage",
                                                "http://www.quillmere.example/codecs/"};
inline constexpr TextSetting kSupportedFormatsPage{kSettingsSection, "SupportedFormatsPage",
                                                   "http://www.quillmere.example/formats/"};
inline constexpr TextSetting kEncryptedDctText{
    kSettingsSection, "EncryptedDctText",
    "A player that opens encrypted dictation files can be downloaded from"};
inline constexpr TextSetting kEncryptedDctAddress{kSettingsSection, "EncryptedDctAddress",
                                                  "http://www.quillmere.example/dictation/"};

// ---- Live -------------------------------------------------------------------------------------

// Sources started: 0 gives none; values above 8, and negative ones, count as 8.
inline constexpr IntSetting kLiveSources{kLiveSection, "Sources", 1};
// "Device1" ... "Device8": the input device of source n (0 the default input, k the k-th).
inline constexpr std::string_view kLiveDevicePrefix = "Device";
inline constexpr int kDefaultLiveDevice = 0;
// "Name1" ... "Name8": the display name of source n; empty shows "Aircaster Live n".
inline constexpr std::string_view kLiveNamePrefix = "Name";
inline constexpr std::string_view kLiveNameFallbackStart = "Aircaster Live ";

// ---- WebAccess --------------------------------------------------------------------------------

inline constexpr IntSetting kServerPort{kWebAccessSection, "ServerPort", 85};
// The port the firewall was last opened for.
inline constexpr IntSetting kPreviousServerPort{kWebAccessSection, "PreviousServerPort", 0};
inline constexpr BoolSetting kHostKnown{kWebAccessSection, "HostKnown", false};
inline constexpr TextSetting kHost{kWebAccessSection, "Host", ""};
// Seconds since 1970 of the connect page's first display; 0 stores the current time.
inline constexpr IntSetting kFirstDisplay{kWebAccessSection, "FirstDisplay", 0};
// Milliseconds between sends to a live listener who keeps up, 0 to 1000; 0 sends each chunk
// as soon as it is published. Read when a listener connects.
inline constexpr IntSetting kStreamSendIntervalMs{kWebAccessSection, "StreamSendIntervalMs", 0};
// The picture of the podcast feeds, served at "/aircaster-cover.jpg": a JPEG file; empty
// serves the built-in cover.
inline constexpr TextSetting kCoverImage{kWebAccessSection, "CoverImage", ""};
// The language the feeds declare (an RFC 5646 tag).
inline constexpr TextSetting kFeedLanguage{kWebAccessSection, "FeedLanguage", "en"};

// ---- Service ----------------------------------------------------------------------------------

inline constexpr BoolSetting kServiceEnabled{kServiceSection, "Enabled", true};

// ---- VoxAudio and RawAudio: headerless files, the same keys in both sections -------------------

inline constexpr std::string_view kSampleRateKey = "SampleRate";
inline constexpr std::string_view kChannelsKey = "Channels";  // 0 counts as 1
inline constexpr std::string_view kCodecKey = "Codec";
inline constexpr int kDefaultChannels = 1;
inline constexpr int kVoxDefaultRate = 8000;
inline constexpr int kVoxDefaultCodec = 0;
inline constexpr int kRawDefaultRate = 44100;
inline constexpr int kRawDefaultCodec = 3;

// ---- MainWindow (per user) --------------------------------------------------------------------

// Placement; the default is the window's current placement.
inline constexpr std::string_view kWindowXKey = "X";
inline constexpr std::string_view kWindowYKey = "Y";
inline constexpr std::string_view kWindowWidthKey = "Width";
inline constexpr std::string_view kWindowHeightKey = "Height";
inline constexpr std::string_view kWindowMaximizedKey = "Maximized";
inline constexpr bool kDefaultWindowMaximized = false;

// A numbered key: the prefix and n ("Device3").
inline std::string numberedKey(std::string_view prefix, int n) {
    return std::string(prefix) + std::to_string(n);
}

// What a stored value must look like: any text, a whole number (read by readInt), or a
// flag, 0 or 1 (readBool takes any text but "0..." for true).
enum class SettingKind { Text, WholeNumber, Flag };
// The kind of a key of this table, or Text for one it does not name; section and key
// compare without regard to case, as the store's do. A number or flag setting added above
// goes into the list of setting_names.cpp too.
SettingKind settingKind(std::string_view section, std::string_view key);
// Whether `text` is a value of that kind: a whole number is an optional "-" and digits that
// fit an int.
bool valueFitsKind(std::string_view text, SettingKind kind);

}  // namespace setting
}  // namespace aircaster
