#pragma once
// Message boxes a long task shows to the user: warnings owned by its progress window. The
// desktop shows them as dialogs, aircasterctl prints them, the service logs them.
#include <string_view>

namespace aircaster {

// The title of every failure message of the recordings import and its components.
constexpr std::string_view kErrorTitle = "Error";

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // A warning with `title` and `text`; returns when the user has read it.
    virtual void showWarning(std::string_view title, std::string_view text) = 0;
};

}  // namespace aircaster
