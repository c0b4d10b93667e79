#pragma once
// Shared by the decoder tests: a progress window that records what it was shown and can
// cancel, and a warning box that keeps the warnings.
#include <string>
#include <string_view>
#include <vector>

#include "core/progress_pump.h"

namespace aircaster::test {

class RecordedBox : public MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override {
        titles.emplace_back(title);
        texts.emplace_back(text);
    }
    std::vector<std::string> titles;
    std::vector<std::string> texts;
};

class RecordedProgress : public ProgressPump {
public:
    // Cancels at the pump numbered `cancelAt` (counting from 1); 0 never cancels.
    explicit RecordedProgress(int cancelAt = 0) : cancelAt_(cancelAt) {}
    void setLine(int line, std::string_view text) override {
        lines[line == 0 ? 0 : 1] = std::string(text);
    }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    bool pumpMessages() override {
        ++pumps;
        if (cancelAt_ > 0 && pumps >= cancelAt_) cancelled = true;
        return cancelled;
    }
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override {
        if (pumpMessages()) return PumpWait::Cancelled;
        return pollForHandle(fd, -1, timeoutMs);
    }
    MessageBox& messageBox() override { return box; }

    std::string lines[2];
    std::vector<double> progress;
    int pumps = 0;
    bool cancelled = false;
    RecordedBox box;

private:
    int cancelAt_;
};

}  // namespace aircaster::test
