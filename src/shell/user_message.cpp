/*
 * Hands each message to the installed receiver or, while none is installed, prints it on standard
 * error as "title: text". One mutex guards both the pointer and the call made through it.
 */
#include "shell/user_message.h"

#include <cstdio>
#include <mutex>

namespace aircaster {

namespace {

std::mutex gLock;
UserMessages* gMessages = nullptr;

}  // namespace

void setUserMessages(UserMessages* messages) {
    std::lock_guard<std::mutex> guard(gLock);
    gMessages = messages;
}

void showUserMessage(MessageIcon icon, std::string_view title, std::string_view text) {
    // Held until showMessage returns, so setUserMessages on another thread waits for the message
    // to end and the receiver cannot be swapped in mid-call; a receiver must not call back into
    // either function.
    std::lock_guard<std::mutex> guard(gLock);
    if (gMessages) {
        gMessages->showMessage(icon, title, text);
        return;
    }
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
}

}  // namespace aircaster
