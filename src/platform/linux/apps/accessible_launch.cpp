/*
 * Works out the variables and the command line for an accessible launch. The variables build on
 * the environment passed in, so modules already listed in GTK_MODULES are kept. The command line
 * is split where its program ends: only the part before the split is unquoted and checked by file
 * name, and the flag goes in at the split, with the rest of the line untouched. A line whose
 * program cannot be parsed comes back unchanged.
 */
#include "platform/linux/apps/accessible_launch.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>

namespace velmo::linux_desktop {

namespace {

constexpr std::string_view bridgeModule = "gail:atk-bridge";

// The first matching entry wins, and a variable set to nothing gives an empty string rather than
// nullopt. The size check must come first, so that the index of '=' lies inside the entry.
std::optional<std::string> valueOf(const std::vector<std::string>& environment, std::string_view name) {
    for (const auto& entry : environment) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::string gtkModulesWithBridge(const std::optional<std::string>& modules) {
    if (!modules || modules->empty()) return std::string(bridgeModule);
    if (modules->find("atk-bridge") != std::string::npos) return *modules;
    return *modules + ":" + std::string(bridgeModule);
}

// Where the Exec line's program ends: after its closing quote, or at the
// first blank.
std::size_t programEnd(const std::string& exec) {
    if (!exec.empty() && exec.front() == '"') {
        for (std::size_t index = 1; index < exec.size(); ++index) {
            // An escaped character is stepped over, so an escaped quote does not end the program.
            if (exec[index] == '\\') {
                ++index;
            } else if (exec[index] == '"') {
                return index + 1;
            }
        }
        // Without a closing quote the whole line counts as the program, which the shell parser
        // then rejects.
        return exec.size();
    }
    // With no blank, find_first_of gives npos, which min turns into the line's length.
    return std::min(exec.find_first_of(" \t"), exec.size());
}

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

}  // namespace

std::vector<std::pair<std::string, std::string>> accessibilityEnvironment(const std::vector<std::string>& environment) {
    std::vector<std::pair<std::string, std::string>> settings{
        {"QT_ACCESSIBILITY", "1"},
        {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
        {"GTK_MODULES", gtkModulesWithBridge(valueOf(environment, "GTK_MODULES"))},
    };
    // The bridge stays unloaded whatever GTK_MODULES says while this is set.
    if (valueOf(environment, "NO_AT_BRIDGE") == "1") settings.emplace_back("NO_AT_BRIDGE", "0");
    return settings;
}

bool isChromiumFamily(const std::string& program) {
    static constexpr std::array<std::string_view, 14> names{
        "chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "google-chrome-beta", "chrome", "microsoft-edge",
        "brave-browser", "vivaldi", "electron", "code", "codium", "signal-desktop", "element-desktop",
    };
    std::string name = std::filesystem::path(program).filename().string();
    return std::find(names.begin(), names.end(), name) != names.end() || name.starts_with("electron");
}

std::string withRendererAccessibility(const std::string& exec) {
    std::size_t end = programEnd(exec);
    gchar** raw = nullptr;
    // Only the program is parsed, so odd quoting in the arguments cannot make this fail.
    if (!g_shell_parse_argv(exec.substr(0, end).c_str(), nullptr, &raw, nullptr)) return exec;
    std::unique_ptr<gchar*, GStrvFree> argv(raw);
    if (!argv.get()[0] || !isChromiumFamily(argv.get()[0])) return exec;
    if (exec.find(rendererAccessibilityFlag) != std::string::npos) return exec;
    // For "chromium %U" the split is at 8, which gives "chromium --force-renderer-accessibility
    // %U".
    return exec.substr(0, end) + " " + std::string(rendererAccessibilityFlag) + exec.substr(end);
}

}  // namespace velmo::linux_desktop
