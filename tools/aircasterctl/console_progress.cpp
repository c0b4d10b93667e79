/*
 * Shows progress on standard error as two text rows and a bar, or as plain lines when standard
 * error is no terminal. Changes are stored first and shown through refresh, which limits terminal
 * redraws to one per kRedrawMs. The pump and the wait look for a caught interrupt before they
 * redraw; once checkCancel has seen one, cancelled_ stays set and later updates are ignored.
 * drawn_ tells whether the rows are on screen, and so whether the cursor has to go up before they
 * are overwritten or erased.
 */
#include "console_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/fd_io.h"

namespace aircaster::ctl {

namespace {

constexpr long kRedrawMs = 100;  // at most ten redraws a second
constexpr int kDefaultColumns = 80;
constexpr int kMinBarCells = 10;
constexpr double kMinEstimateShare = 0.01;  // below this much progress no time is estimated

int columnsOfStandardError() {
    const int columns = terminalColumns(kStandardErrorFd);
    return columns > 0 ? columns : kDefaultColumns;
}

// `text` cut to `columns` characters of UTF-8, so a line never wraps.
std::string fitted(std::string_view text, int columns) {
    std::string out;
    int count = 0;
    for (char c : text) {
        // A line break inside the text would add a row and upset the cursor movement in draw and
        // erase, which count on exactly three rows.
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a character is
        // kept or dropped whole: "aéb" cut to 2 columns gives "aé", three bytes.
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        if (!continuation && ++count > columns) break;
        out += c;
    }
    return out;
}

// Hours appear only from 3600 s on: 3725000 ms gives 1:02:05, 65000 ms gives 01:05. A negative
// time is how remainingMs says that it has no estimate.
std::string clockText(long ms) {
    if (ms < 0) return "--:--";
    const long s = ms / 1000;
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// Text of a message box for a terminal: CR LF pairs become new lines.
std::string plainText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out += c;
    }
    return out;
}

}  // namespace

void ConsoleMessageBox::showWarning(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(title.size()), title.data(),
                 plainText(text).c_str());
}

void ConsoleProgress::Box::showWarning(std::string_view title, std::string_view text) {
    // The rows go first, so that the warning takes their place and the bar is drawn again below
    // it. In the plain form the waiting text is printed ahead of the warning, which keeps the
    // order of events.
    owner_.erase();
    owner_.printPlainLines();
    ConsoleMessageBox().showWarning(title, text);
    owner_.refresh(true);
}

ConsoleProgress::ConsoleProgress(std::string_view title)
    : terminal_(isTerminal(kStandardErrorFd)),
      start_(Clock::now()),
      phaseStart_(start_),
      lastDraw_(start_) {
    if (!terminal_ && !title.empty()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(title.size()), title.data());
    }
}

ConsoleProgress::~ConsoleProgress() {
    // After a cancel the display is already cleared and the notice printed, so nothing may follow
    // it here.
    if (!cancelled_) {
        erase();
        printPlainLines();
    }
}

void ConsoleProgress::setLine(int line, std::string_view text) {
    if (cancelled_ || line < 0 || line > 1) return;
    if (lines_[line] == text) return;
    // Plain lines wait for the next pump, so that a change of both lines prints once; a line
    // changed twice before that prints the first state first.
    if (!terminal_ && changed_[line]) printPlainLines();
    lines_[line] = text;
    changed_[line] = true;
    if (terminal_) refresh(false);
}

void ConsoleProgress::setProgress(double fraction) {
    if (cancelled_) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto now = Clock::now();
    // The bar going back starts a new piece of work (the next copy, the next file), whose
    // pace the remaining time is estimated from.
    if (fraction + 1e-6 < fraction_) {
        phaseStart_ = now;
        phaseFraction_ = fraction;
    }
    fraction_ = fraction;
    refresh(false);
}

// Turns a caught interrupt into a lasting cancel. The first call that sees it clears the display
// and prints the notice; later calls return true at once, so the notice appears a single time.
bool ConsoleProgress::checkCancel() {
    if (cancelled_) return true;
    if (!interrupt_.caught()) return false;
    interrupt_.drain();
    erase();
    printPlainLines();
    std::fputs("Cancelled.\n", stderr);
    cancelled_ = true;
    return true;
}

bool ConsoleProgress::pumpMessages() {
    if (checkCancel()) return true;
    refresh(false);
    return false;
}

PumpWait ConsoleProgress::waitForHandleWithMessages(int fd, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (checkCancel()) return PumpWait::Cancelled;
        refresh(false);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // Once the time is up, a last poll without waiting still lets a ready handle count. A
        // negative fd means there is no handle, only a pause.
        if (left <= 0) return fd >= 0 ? pollForHandle(fd, -1, 0) : PumpWait::TimedOut;
        // On a terminal the wait is cut into redraw steps, so the clock keeps moving.
        const int step = static_cast<int>(terminal_ ? std::min<long>(left, kRedrawMs) : left);
        const PumpWait r = pollForHandle(fd, interrupt_.wakeFd(), step);
        // Every other result goes round again: a finished redraw step, or the interrupt's
        // descriptor waking the poll. checkCancel and the deadline then decide how the wait ends.
        if (r == PumpWait::Done) return r;
    }
}

long ConsoleProgress::remainingMs(Clock::time_point now) const {
    // The pace of the current phase is extended over what is left. A phase that began at 0.2 and
    // stands at 0.4 after 5000 ms has done 0.2, so the remaining 0.6 is put at 15000 ms. The
    // minimum share also keeps the division away from zero.
    const double done = fraction_ - phaseFraction_;
    if (done < kMinEstimateShare) return -1;
    const double spent = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - phaseStart_).count());
    return std::lround(spent * (1.0 - fraction_) / done);
}

std::string ConsoleProgress::barLine(double fraction, long elapsedMs, long remainingMs,
                                     int columns) {
    char tail[96];
    // The small addition makes up for binary rounding: 0.29 * 100 comes out just below 29 and
    // would be shown as 28%.
    std::snprintf(tail, sizeof tail, " %3d%%  %s elapsed  %s left",
                  static_cast<int>(std::floor(fraction * 100.0 + 1e-9)),
                  clockText(elapsedMs).c_str(), clockText(remainingMs).c_str());
    // One column stays free against wrapping and two go to the brackets. With 80 columns and a
    // tail of 32 characters the bar has 45 cells, 22 of them filled at one half. On a narrow
    // terminal the bar keeps its minimum and fitted cuts the end of the tail.
    const int cells = std::max(kMinBarCells, columns - 1 - static_cast<int>(std::strlen(tail)) - 2);
    const int full = static_cast<int>(std::floor(fraction * cells + 1e-9));
    std::string line = "[";
    line.append(static_cast<size_t>(full), '#');
    line.append(static_cast<size_t>(cells - full), '-');
    line += ']';
    line += tail;
    return fitted(line, columns - 1);
}

void ConsoleProgress::refresh(bool force) {
    if (cancelled_) return;
    if (!terminal_) {
        printPlainLines();
        return;
    }
    const auto now = Clock::now();
    // A skipped redraw loses nothing, as the new state is already stored and the next refresh
    // draws it. While nothing is on screen the limit does not apply.
    if (!force && drawn_ &&
        std::chrono::duration_cast<std::chrono::milliseconds>(now - lastDraw_).count() <
            kRedrawMs) {
        return;
    }
    lastDraw_ = now;
    draw();
}

void ConsoleProgress::draw() {
    const auto now = Clock::now();
    const int columns = columnsOfStandardError();
    const long elapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count());
    std::string out;
    // The bar row ends without a new line, so the cursor rests on the third row and two rows up is
    // the first text line.
    if (drawn_) out += "\r\x1b[2A";
    for (const auto& line : lines_) {
        out += fitted(line, columns - 1);
        out += "\x1b[K\n";
    }
    out += barLine(fraction_, elapsed, remainingMs(now), columns);
    out += "\x1b[K";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void ConsoleProgress::erase() {
    if (terminal_ && drawn_) {
        std::fputs("\r\x1b[2A\x1b[J", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

void ConsoleProgress::printPlainLines() {
    // Both rows become one line, "A - B", printed only if it differs from the last one printed; a
    // text changed and changed back gives no repeat.
    if (terminal_ || !(changed_[0] || changed_[1])) return;
    std::string text = lines_[0];
    if (!lines_[1].empty()) text += (text.empty() ? "" : " - ") + lines_[1];
    changed_[0] = changed_[1] = false;
    if (text.empty() || text == printedPlain_) return;
    printedPlain_ = text;
    std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace aircaster::ctl
