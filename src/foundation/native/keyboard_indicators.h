#pragma once

#include <optional>

// The lock keys' states as the windowing system shows them on the keyboard's lights.
struct KeyboardIndicators {
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// Read from the X server (its keyboard indicators); none where the window system gives no
// such reading (another platform, a headless run).
std::optional<KeyboardIndicators> readKeyboardIndicators();
