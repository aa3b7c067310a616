#pragma once

#include <cstdint>

class WindowContext;

enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };
WindowsTarget getWindowsTarget(int64_t buildNumber);
// This computer is Windows 7: windows keep the system's title bar.
bool kUseCompatibleUiMode(WindowContext &context);
