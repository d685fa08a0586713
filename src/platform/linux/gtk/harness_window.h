#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/harness_window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkLabel GtkLabel;
typedef struct _GtkEntry GtkEntry;

namespace velmo::linux_desktop {

// The service's own test window in GTK 3. Its widgets are made on first use
// and live, like the window, until the process ends: closing the window
// hides it, and the next open shows it again with its texts and counters.
class GtkHarnessWindow final : public HarnessWindow {
public:
    GtkHarnessWindow() = default;
    GtkHarnessWindow(const GtkHarnessWindow&) = delete;
    GtkHarnessWindow& operator=(const GtkHarnessWindow&) = delete;

    bool open() override;
    void perform(HarnessControl control) override;
    void setTextInput(const std::string& text) override;

private:
    // False when GTK has no display to make widgets on.
    bool ensureWidgets();
    GtkWidget* makeContentView();
    GtkWidget* row(std::string_view name, std::initializer_list<GtkWidget*> views);
    GtkWidget* button(std::string_view title, HarnessControl control);

    GtkWidget* window_ = nullptr;
    GtkLabel* buttonStatus_ = nullptr;
    GtkLabel* modalStatus_ = nullptr;
    GtkLabel* colorStatus_ = nullptr;
    GtkLabel* webStatus_ = nullptr;
    GtkEntry* textInput_ = nullptr;
    std::int64_t buttonCount_ = 0;
    std::int64_t webCount_ = 0;
};

}  // namespace velmo::linux_desktop
