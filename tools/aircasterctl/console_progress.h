#pragma once
// The progress window of aircasterctl: on a terminal, a bar on standard error with both text
// lines, the percentage and the elapsed and remaining time, redrawn at most ten times a
// second; otherwise each change of the text lines as a plain line. Ctrl+C is the cancel.
// Warnings are printed to standard error.
#include <chrono>
#include <string>

#include "core/progress_pump.h"
#include "platform/terminal.h"

namespace aircaster::ctl {

class ConsoleMessageBox : public MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override;
};

class ConsoleProgress : public ProgressPump {
public:
    // Takes over SIGINT until destroyed; one at a time. `title` is the window's caption,
    // printed once in the plain form.
    explicit ConsoleProgress(std::string_view title);
    ~ConsoleProgress() override;
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    void setLine(int line, std::string_view text) override;
    void setProgress(double fraction) override;
    bool pumpMessages() override;
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override;
    MessageBox& messageBox() override { return box_; }

    bool cancelled() const { return cancelled_; }

    // The bar line for a width of `columns`, as drawn (exposed for tests).
    static std::string barLine(double fraction, long elapsedMs, long remainingMs, int columns);

private:
    class Box : public MessageBox {
    public:
        explicit Box(ConsoleProgress& owner) : owner_(owner) {}
        void showWarning(std::string_view title, std::string_view text) override;

    private:
        ConsoleProgress& owner_;
    };

    using Clock = std::chrono::steady_clock;

    bool checkCancel();
    void refresh(bool force);
    void draw();
    void erase();
    void printPlainLines();
    long remainingMs(Clock::time_point now) const;

    InterruptCatch interrupt_;
    bool terminal_;
    bool cancelled_ = false;
    std::string lines_[2];
    bool changed_[2] = {false, false};  // since the last plain line
    std::string printedPlain_;
    double fraction_ = 0;
    Clock::time_point start_;
    Clock::time_point phaseStart_;
    double phaseFraction_ = 0;
    Clock::time_point lastDraw_;
    bool drawn_ = false;
    Box box_{*this};
};

}  // namespace aircaster::ctl
