#pragma once
// "/aircaster.mp3": a live source's MP3 stream from its chunk ring, or a recording's MP3 copy
// sent once as a file.
#include <string_view>

namespace aircaster {

struct RequestContext;

inline constexpr std::string_view kAudioContentType = "Content-Type: audio/mpeg\r\n\r\n";
// Budget of one piece of stream or file data.
constexpr int kStreamSendBudgetMs = 10000;
// Bytes read from a recording file per send.
constexpr size_t kFileReadBytes = 1024;
// Limit for opening a recording file that another holder has open without sharing.
constexpr int kFileOpenLimitMs = 100;
// kbit/s assumed when the request names none.
constexpr int kDefaultRequestKbps = 64;

void serveStream(RequestContext& context);

}  // namespace aircaster
