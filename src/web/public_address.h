#pragma once
// The start of every address the connect page, the playlists and the feeds write.
#include <string>
#include <string_view>

namespace aircaster {

// "http://" and `host`; or, when "PublicUrl" of "WebAccess" is set, that address without a
// trailing '/' (its scheme, host and port stand for those of a proxy in front of the server).
// A PublicUrl that is not an http: or https: address of plain characters is not used.
std::string publicAddress(std::string_view host);

}  // namespace aircaster
