// download_client URL FILE [CA-FILE]: one downloadToFile with a window-less progress, the
// extra certificate authorities of CA-FILE trusted for TLS; exit status its result.
#include <cstdio>

#include "core/progress_pump.h"
#include "net/http_client.h"

namespace {

class PrintedBox : public aircaster::MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                     static_cast<int>(text.size()), text.data());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: download_client URL FILE [CA-FILE]\n");
        return 2;
    }
    PrintedBox box;
    aircaster::HiddenProgress window(box);
    return aircaster::taskResultCode(aircaster::downloadToFile(
        window, argv[1], argv[2], aircaster::TlsTrust{argc == 4 ? argv[3] : ""}));
}
