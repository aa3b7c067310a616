/*
 * Sorts a Windows build number into a release by lower bounds, and from that tells whether this
 * computer counts as Windows 7.
 */
#include "foundation/windows_version.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"

WindowsTarget getWindowsTarget(int64_t buildNumber)
{
    // Newest first, as the first bound reached decides: 19045 fails 22000, passes 10240 and gives
    // w10.
    if (buildNumber >= 22000)
        return WindowsTarget::w11;
    if (buildNumber >= 10240)
        return WindowsTarget::w10;
    if (buildNumber >= 9600)
        return WindowsTarget::w8_1;
    if (buildNumber >= 9200)
        return WindowsTarget::w8;
    if (buildNumber >= 7601)
        return WindowsTarget::w7;
    if (buildNumber >= 6002)
        return WindowsTarget::vista;
    return WindowsTarget::xp;
}

bool kUseCompatibleUiMode(WindowContext &context)
{
    return getWindowsTarget(context.coreBridge().windowsBuildNumber()) == WindowsTarget::w7;
}
