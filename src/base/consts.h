#pragma once

// Constants of this build shared by the windows.

// The maker's web site, opened from the powered-by line of the home page.
inline constexpr const char *kAppWebsite = "https://www.tessavon.com";

// How long a toast stays, in milliseconds.
inline constexpr int kToastDurationMs = 3000;

// A device trusted for two-factor login stays trusted this long, in milliseconds (90 days).
inline constexpr long long kTrustedDeviceValidityMs = 7776000000LL;
