#pragma once

#include <QString>

// The user's theme choice: a fixed look, or follow the operating system's brightness.
enum class ThemeMode { system, light, dark };

// The word the "theme" option stores for a mode: "system", "light" or "dark".
inline QString toShortString(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}
