#include "foundation/native/windows_build_number.h"

namespace {
// Windows 11, version 23H2.
constexpr uint32_t kTargetBuildNumber = 22631;
} // namespace

uint32_t getWindowsTargetBuildNumber()
{
    return kTargetBuildNumber;
}

bool isWindows7BuildNumber(uint32_t build)
{
    // 7600 and 7601 are Windows 7 and its service pack.
    return build >= 7600 && build <= 7601;
}

bool isWindows10BuildNumber(uint32_t build)
{
    return build >= 10240 && build < 22000;
}
