#pragma once

// The Qt fixture (tests/fixtures/qt_fixture_app.py) on Qt 5 or Qt 6, started
// until it shows on the accessibility bus.

#include <memory>
#include <optional>
#include <string>

#include "actions/child_program.h"

namespace velmo::testing {

inline std::string qtFixtureScript() { return std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/qt_fixture_app.py"; }

// Whether Debian's bindings for that Qt are installed.
inline bool qtBindingsInstalled(const std::string& major) {
    std::string module = major == "6" ? "PyQt6" : "PyQt5";
    std::string command = "/usr/bin/python3 -c 'import " + module + ".QtWidgets' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Qt 5.15's bridge sometimes creates its adaptor before its connection to
// the accessibility bus is up, and then never registers the application (a
// race inside Qt, seen here on most starts of an idle machine): such a start
// is ended and tried again. Empty when no start published within the tries.
template <class Published>
std::unique_ptr<ChildProgram> startPublishedQtFixture(const std::string& major, const std::string& secret, Published&& published, int tries = 4) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        auto fixture = std::make_unique<ChildProgram>(std::vector<std::string>{"/usr/bin/python3", qtFixtureScript(), major, secret});
        bool shown = eventually([&] { return fixture->running() && published(fixture->pid()); }, [](bool yes) { return yes; },
                                std::chrono::seconds(major == "5" ? 6 : 20));
        if (shown) return fixture;
    }
    return nullptr;
}

}  // namespace velmo::testing
