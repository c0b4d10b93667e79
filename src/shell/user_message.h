#pragma once
// Messages to the user that the start-up roles and the service operations show: a message
// box on the desktop, a line on standard error until the desktop installs its own.
#include <string_view>

namespace aircaster {

enum class MessageIcon { Information, Warning, Error };

class UserMessages {
public:
    virtual ~UserMessages() = default;
    // Shows the message and returns when the user has seen it.
    virtual void showMessage(MessageIcon icon, std::string_view title, std::string_view text) = 0;
};

// Installs the desktop's messages (nullptr restores standard error).
void setUserMessages(UserMessages* messages);
void showUserMessage(MessageIcon icon, std::string_view title, std::string_view text);

}  // namespace aircaster
