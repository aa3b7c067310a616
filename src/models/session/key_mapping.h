#pragma once

#include <QString>
#include <cstdint>

// Key tables of the keyboard input path.
namespace KeyMapping {

// The USB HID keyboard-page usage id (0x04 for A ...) of a Linux evdev key code; 0 when the
// key has none. On X11 the native scan code of a key event is the evdev code plus 8.
uint16_t evdevToUsbHid(uint32_t evdevCode);
uint16_t x11KeycodeToUsbHid(uint32_t x11Keycode);

// The full usage (page 7 in the upper 16 bits) of a keyboard-page usage id.
constexpr uint32_t keyboardUsage(uint16_t usageId)
{
    return 0x00070000u | usageId;
}

// The name of a key for the named-key call ("VK_A", "VK_F1", "VK_NUMPAD0", "RControl", ...):
// looked up by USB HID usage id first, then by the toolkit's key code; empty when neither
// table knows the key (the caller then sends its label).
QString inputKeyName(uint16_t usbHidUsageId, int qtKey);

} // namespace KeyMapping
