#pragma once

// What an entry's Exec runs, and whether a process runs it. An interpreter
// (python3, sh, node, ...) is the program of every script it runs: a Python
// application started by hand has python3 for its executable as much as the
// entry "Exec=python3 /opt/notes/main.py" does, so for an interpreter the
// process's arguments must name what the entry's do.

#include <gio/gdesktopappinfo.h>

#include <optional>
#include <string>
#include <vector>

namespace velmo::linux_desktop {

// An Exec longer than this that starts an interpreter names no process.
inline constexpr std::size_t entryCommandLimit = 4096;

// A process as /proc tells it.
struct ProcessCommand {
    std::string executablePath;          // canonical
    std::vector<std::string> arguments;  // after the program's own name
    std::optional<std::string> workingDirectory;
};

struct EntryCommand {
    std::optional<std::string> program;  // canonical
    // For an interpreter, the arguments Exec gives it before its first field
    // code (its options and the script); absent for any other program.
    std::optional<std::vector<std::string>> interpreterArguments;
    std::optional<std::string> workingDirectory;  // the entry's Path
};

EntryCommand entryCommandOf(GDesktopAppInfo* info);

// Whether the process runs the entry's program, and for an interpreter the
// entry's script: its arguments start with the entry's (a file named either
// way, relative or absolute, is the same file), and an entry that names no
// script (an interpreter's prompt) has no arguments beyond its own.
bool runsEntryCommand(const ProcessCommand& process, const EntryCommand& entry);

// Whether the program at that canonical path interprets scripts.
bool isInterpreter(const std::string& programPath);

}  // namespace velmo::linux_desktop
