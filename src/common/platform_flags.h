#pragma once

// The platform flags of this build. The interface behaves as the desktop build everywhere;
// code that other builds would take under a false flag does not exist here.
inline constexpr bool isDesktop = true;
inline constexpr bool isWindows = true;
inline constexpr bool isMobile = false;
inline constexpr bool isAndroid = false;
inline constexpr bool isIOS = false;
inline constexpr bool isLinux = false;
inline constexpr bool isMacOS = false;
inline constexpr bool isWeb = false;
inline constexpr bool isWebDesktop = false;
