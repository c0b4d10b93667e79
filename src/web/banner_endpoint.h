#pragma once
// "/asxbanner.jpg": the picture that ASX playlists show above the player, and the link the
// built-in banner leads to; "/aircaster-cover.jpg": the picture of the podcast feeds.
#include <string>
#include <string_view>

namespace aircaster {

struct RequestContext;

inline constexpr std::string_view kJpegType = "image/jpeg";
// How long the socket may take nothing while the picture is sent.
constexpr int kBannerSendBudgetMs = 30000;

// The publisher's home page: the link of the built-in banner, the default link address of
// the banner settings and the web-site link of the connect page. Key "PublisherHomePage" of
// section "Settings".
std::string publisherHomePage();

// The custom banner file when "CustomASXBanner" is on, otherwise the built-in picture, served
// as files are (length, validators, ranges); an empty body when the file cannot be opened (a
// link, or not a regular file, is not opened) or the picture is missing.
void serveBanner(RequestContext& context);

// "/aircaster-cover.jpg": the feeds' cover, the file named by "CoverImage" of "WebAccess" or
// the built-in 1400 x 1400 picture when that is empty; served as the banner is.
void serveCover(RequestContext& context);

}  // namespace aircaster
