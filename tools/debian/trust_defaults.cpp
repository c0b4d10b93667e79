// trust-defaults: prints the text of trust.conf that an installation starts with, so the
// Debian package ships the same file as a conffile that the program itself would write.
#include <cstdio>

#include "net/trust_settings.h"

int main() {
    const std::string text = aircaster::defaultTrustText();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
