#pragma once
// Helpers of the import and decoder tests: the encoder registered as a component, a progress
// window that records what it was shown and can cancel, and a warning box that keeps the
// warnings (whole files and folders are the shared ones).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/components.h"
#include "core/progress_pump.h"
#include "core/settings.h"
#include "testing/files.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster::testing {

// Registers the built encoder program as component "mp3el".
inline void registerEncoder() {
    registerComponent("mp3el", std::string(AIRCASTER_BIN_DIR) + "/mp3enc");
}

}  // namespace aircaster::testing

namespace aircaster::test {

class RecordedBox : public MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override {
        titles.emplace_back(title);
        texts.emplace_back(text);
    }
    // Each warning as "TITLE: TEXT".
    std::vector<std::string> shown() const {
        std::vector<std::string> all;
        for (size_t i = 0; i < texts.size(); ++i) all.push_back(titles[i] + ": " + texts[i]);
        return all;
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
        lineLog.emplace_back(text);
    }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    bool pumpMessages() override {
        ++pumps;
        if (cancelAt_ > 0 && pumps >= cancelAt_) cancelled = true;
        if (cancelWhen && cancelWhen()) cancelled = true;
        return cancelled;
    }
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override {
        if (pumpMessages()) return PumpWait::Cancelled;
        return pollForHandle(fd, -1, timeoutMs);
    }
    MessageBox& messageBox() override { return box; }

    std::string lines[2];
    std::vector<std::string> lineLog;  // every text set, in order
    std::vector<double> progress;
    int pumps = 0;
    bool cancelled = false;
    RecordedBox box;
    // Cancels at the first pump where this says so.
    std::function<bool()> cancelWhen;

private:
    int cancelAt_;
};

}  // namespace aircaster::test
