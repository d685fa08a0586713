#include "platform/linux/apps/entry_commands.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace velmo::linux_desktop {

namespace {

// By file name without its version ("python3.11", "lua5.4", "wish8.6").
constexpr std::array<std::string_view, 30> interpreterNames{
    "bash",   "bun",  "cjs",    "dash",   "deno", "electron", "env",  "fish",  "gjs",      "gjs-console",
    "guile",  "java", "julia",  "ksh",    "lua",  "luajit",   "mksh", "mono",  "node",     "nodejs",
    "perl",   "php",  "pypy",   "python", "qjs",  "Rscript",  "ruby", "sh",    "tclsh",    "wish",
};

// Desktop entry field codes (%f, %U, %i, ...) stand for what the launch fills in.
constexpr std::string_view fieldCodeLetters = "fFuUdDnNickvm";

struct GFree {
    void operator()(gpointer pointer) const { g_free(pointer); }
};
struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

std::optional<std::string> canonicalPath(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return canonical.string();
}

// Exec names its program by path or by a name looked up in PATH.
std::optional<std::string> programPath(GAppInfo* info) {
    const char* executable = g_app_info_get_executable(info);
    if (!executable || !*executable) return std::nullopt;
    if (executable[0] == '/') return canonicalPath(executable);
    std::unique_ptr<char, GFree> found(g_find_program_in_path(executable));
    if (!found) return std::nullopt;
    return canonicalPath(found.get());
}

bool holdsFieldCode(std::string_view argument) {
    for (std::size_t at = argument.find('%'); at != std::string_view::npos && at + 1 < argument.size(); at = argument.find('%', at + 2)) {
        if (fieldCodeLetters.find(argument[at + 1]) != std::string_view::npos) return true;
    }
    return false;
}

// The arguments of the entry's command line before its first field code;
// none when it is too long or cannot be read.
std::optional<std::vector<std::string>> fixedArguments(GAppInfo* info) {
    const char* commandLine = g_app_info_get_commandline(info);
    if (!commandLine || std::strlen(commandLine) > entryCommandLimit) return std::nullopt;
    gchar** raw = nullptr;
    if (!g_shell_parse_argv(commandLine, nullptr, &raw, nullptr)) return std::nullopt;
    std::unique_ptr<gchar*, GStrvFree> argv(raw);
    std::vector<std::string> arguments;
    for (gchar** argument = argv.get() + 1; *argument && !holdsFieldCode(*argument); ++argument) arguments.emplace_back(*argument);
    return arguments;
}

std::optional<std::string> resolvedFile(const std::string& argument, const std::optional<std::string>& directory) {
    if (argument.empty() || argument.starts_with('-')) return std::nullopt;
    std::filesystem::path path(argument);
    if (path.is_relative()) {
        if (!directory) return std::nullopt;
        path = std::filesystem::path(*directory) / path;
    }
    return canonicalPath(path.string());
}

bool sameArgument(const std::string& entryArgument, const EntryCommand& entry, const std::string& processArgument, const ProcessCommand& process) {
    if (entryArgument == processArgument) return true;
    auto entryFile = resolvedFile(entryArgument, entry.workingDirectory);
    return entryFile && entryFile == resolvedFile(processArgument, process.workingDirectory);
}

bool namesScript(const std::vector<std::string>& arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) { return !argument.starts_with('-'); });
}

}  // namespace

bool isInterpreter(const std::string& programPath) {
    std::string name = std::filesystem::path(programPath).filename().string();
    while (!name.empty() && (g_ascii_isdigit(name.back()) || name.back() == '.')) name.pop_back();
    return std::find(interpreterNames.begin(), interpreterNames.end(), name) != interpreterNames.end();
}

EntryCommand entryCommandOf(GDesktopAppInfo* info) {
    EntryCommand command;
    command.program = programPath(G_APP_INFO(info));
    if (!command.program || !isInterpreter(*command.program)) return command;
    command.interpreterArguments = fixedArguments(G_APP_INFO(info));
    // An interpreter whose arguments cannot be told names no process.
    if (!command.interpreterArguments) command.program.reset();
    std::unique_ptr<char, GFree> directory(g_desktop_app_info_get_string(info, G_KEY_FILE_DESKTOP_KEY_PATH));
    if (directory && *directory && std::strlen(directory.get()) <= entryCommandLimit) command.workingDirectory = std::string(directory.get());
    return command;
}

bool runsEntryCommand(const ProcessCommand& process, const EntryCommand& entry) {
    if (!entry.program || *entry.program != process.executablePath) return false;
    if (!entry.interpreterArguments) return true;
    const auto& expected = *entry.interpreterArguments;
    if (process.arguments.size() < expected.size()) return false;
    for (std::size_t index = 0; index < expected.size(); ++index) {
        if (!sameArgument(expected[index], entry, process.arguments[index], process)) return false;
    }
    return namesScript(expected) || process.arguments.size() == expected.size();
}

}  // namespace velmo::linux_desktop
