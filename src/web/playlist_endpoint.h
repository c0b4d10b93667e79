#pragma once
// "/aircaster.m3u": a playlist naming the stream address of a live source or a recording; an
// ASX playlist for players whose user agent contains "Windows", M3U for every other.
#include <string>
#include <string_view>

namespace aircaster {

struct RequestContext;

// Parameter defaults of the playlists and the feed.
inline constexpr std::string_view kDefaultSrc = "1";
inline constexpr std::string_view kDefaultKbpsText = "64";

// The title of an item: for a `src` beginning with 'f', the rest of it (at most 259
// characters); otherwise "Name%d" of section "Live" for the number in `src`, or
// "Aircaster Live %d" when that is empty.
std::string playlistTitle(std::string_view src);

void servePlaylist(RequestContext& context);

}  // namespace aircaster
