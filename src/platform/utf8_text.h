#pragma once
// Whether bytes are well-formed UTF-8: each sequence complete, in its shortest form, no
// UTF-16 surrogate, nothing past U+10FFFF.
#include <cstddef>
#include <string_view>

namespace aircaster {

// The length of the well-formed UTF-8 sequence that starts at `text[at]` (1 for ASCII), or 0
// when none starts there.
size_t utf8SequenceAt(std::string_view text, size_t at);

}  // namespace aircaster
