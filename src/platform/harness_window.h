#pragma once

#include <string>

namespace velmo {

// The controls of the built-in test window whose actions the service can run
// directly (they change only the window's own status texts).
enum class HarnessControl {
    pressHarnessButton,
    openHarnessModal,
    confirmHarnessModal,
    chooseBlue,
    pressWebCounter,
};

// The service's own test window, built with the platform's toolkit. Every
// call runs on the main thread; callers hop there with onMain.
class HarnessWindow {
public:
    virtual ~HarnessWindow() = default;

    // Creates the window on first use, shows it and brings it to the front.
    // False when there is no display to show it on.
    virtual bool open() = 0;
    virtual void perform(HarnessControl control) = 0;
    // Sets the text field's text without sending its action.
    virtual void setTextInput(const std::string& text) = 0;
};

}  // namespace velmo
