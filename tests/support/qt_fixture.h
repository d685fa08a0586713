#pragma once

// The Qt fixture (tests/fixtures/qt_fixture_app.py) on Qt 5 or Qt 6, started
// until it shows on the accessibility bus.

#include <memory>
#include <optional>
#include <string>

#include "child_program.h"

namespace velmo::testing {

inline std::string qtFixtureScript() { return std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/qt_fixture_app.py"; }

// Started, and waited for until the application is published (which the
// predicate says, given the pid); empty when it never is.
template <class Published>
std::unique_ptr<ChildProgram> startPublishedQtFixture(const std::string& major, const std::string& secret, Published&& published) {
    auto fixture = std::make_unique<ChildProgram>(std::vector<std::string>{"/usr/bin/python3", qtFixtureScript(), major, secret});
    bool shown = eventually([&] { return fixture->running() && published(fixture->pid()); }, [](bool yes) { return yes; });
    if (!shown) return nullptr;
    return fixture;
}

}  // namespace velmo::testing
