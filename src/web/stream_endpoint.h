#pragma once
// "/aircaster.mp3": a live source's MP3 stream from its chunk ring, or a recording's MP3 copy
// sent once as a file (with its length, validators and byte ranges). A recording that does
// not exist is answered 404; a live stream ignores Range and always starts with 200.
#include <string_view>

#include "core/send_budget.h"

namespace aircaster {

struct RequestContext;

inline constexpr std::string_view kAudioMpegType = "audio/mpeg";
// kbit/s assumed when the request names none.
constexpr int kDefaultRequestKbps = 64;

// The kbit/s a request's "kbps" text asks for: its decimal value, 64 when it is empty.
int requestKbps(std::string_view text);

void serveStream(RequestContext& context);

}  // namespace aircaster
