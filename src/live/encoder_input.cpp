#include "live/encoder_input.h"

#include <fcntl.h>

#include <utility>

#include "core/child_process.h"

namespace aircaster {

void EncoderInput::attach(UniqueFd fd) {
    std::shared_ptr<const UniqueFd> end;
    if (fd.valid()) {
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
        end = std::make_shared<const UniqueFd>(std::move(fd));
    }
    std::lock_guard<std::mutex> guard(lock_);
    end_.swap(end);
    // The previous end (in `end`) is released after the lock, by whoever holds it last.
}

void EncoderInput::detach() {
    attach(UniqueFd());
}

bool EncoderInput::attached() const {
    return current() != nullptr;
}

std::shared_ptr<const UniqueFd> EncoderInput::current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return end_;
}

bool EncoderInput::write(std::span<const uint8_t> bytes, const Event* stop) const {
    std::shared_ptr<const UniqueFd> end = current();
    if (!end) return false;
    return writeToChild(end->get(), bytes.data(), bytes.size(), stop);
}

}  // namespace aircaster
