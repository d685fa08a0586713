/*
 * Base for observation tests that run against a fake desktop instead of a real one. Before each
 * test it installs the fakes and registers one application under the same pid with the workspace
 * and with the accessibility tree. The application starts without windows: a test adds them, then
 * hangs buttons below the elements it got back.
 */
#pragma once

#include <gtest/gtest.h>

#include "fake/fake_desktop.h"
#include "platform/platform.h"

namespace velmo::testing {

using Attributes = fake::FakeAccessibility::Attributes;

// A fake desktop with one application, pid 4242, named Editor.
class ObservationTest : public ::testing::Test {
protected:
    static constexpr pid_t editorPid = 4242;

    void SetUp() override {
        desktop = fake::FakeDesktop::install();
        editor.processIdentifier = editorPid;
        editor.localizedName = "Editor";
        editor.bundleIdentifier = "org.example.editor";
        editor.executablePath = "/usr/bin/editor";
        desktop.workspace->addApplication(editor);
        accessibility().addApplication(editorPid);
    }

    fake::FakeAccessibility& accessibility() { return *desktop.accessibility; }

    // The caller's attributes are taken by value and completed with role and title.
    AXElement addWindow(const std::string& title, Attributes more = {}) {
        more.emplace("AXRole", std::string("AXWindow"));
        more.emplace("AXTitle", title);
        return accessibility().addWindow(editorPid, std::move(more));
    }

    AXElement addButton(const AXElement& parent, const std::string& title) {
        return accessibility().addElement(parent, {{"AXRole", std::string("AXButton")}, {"AXTitle", title}}, {"AXPress"});
    }

    fake::FakeDesktop desktop;
    RunningApplication editor;
};

}  // namespace velmo::testing
