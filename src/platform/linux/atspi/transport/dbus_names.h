#pragma once

// The names and numbers of the AT-SPI D-Bus interfaces, in one place.

namespace velmo::linux_desktop::atspi {

inline constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* applicationInterface = "org.a11y.atspi.Application";
inline constexpr const char* componentInterface = "org.a11y.atspi.Component";
inline constexpr const char* actionInterface = "org.a11y.atspi.Action";
inline constexpr const char* valueInterface = "org.a11y.atspi.Value";
inline constexpr const char* textInterface = "org.a11y.atspi.Text";
inline constexpr const char* editableTextInterface = "org.a11y.atspi.EditableText";
inline constexpr const char* selectionInterface = "org.a11y.atspi.Selection";
inline constexpr const char* tableInterface = "org.a11y.atspi.Table";
inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
// The bridge's record of its whole application, at a path of its own.
inline constexpr const char* cacheInterface = "org.a11y.atspi.Cache";
inline constexpr const char* cachePath = "/org/a11y/atspi/cache";

// The registry, whose desktop object's children are the applications.
inline constexpr const char* registryName = "org.a11y.atspi.Registry";
inline constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
// The reference AT-SPI gives for "no object".
inline constexpr const char* nullPath = "/org/a11y/atspi/null";

// On the session bus: where the accessibility bus's address is asked.
inline constexpr const char* launcherName = "org.a11y.Bus";
inline constexpr const char* launcherPath = "/org/a11y/bus";

// What AT-SPI clients commonly wait for one call.
inline constexpr int defaultTimeoutMilliseconds = 800;
// Component coordinate types.
inline constexpr unsigned screenCoordinates = 0;
inline constexpr unsigned windowCoordinates = 1;

}  // namespace velmo::linux_desktop::atspi
