#pragma once

#include <cstdint>

// The Windows build number the interface styles itself for. This build runs on Linux, where
// there is no such number: it answers a fixed current release, so that neither the
// Windows 7 compatible title bar nor the Windows 10 border line is chosen. Never fails.
uint32_t getWindowsTargetBuildNumber();

// The release checks the common foundation makes on the build number.
bool isWindows7BuildNumber(uint32_t build);
bool isWindows10BuildNumber(uint32_t build);
