#pragma once

#include <QSize>

// Window sizes of an incoming-only build: the home page's content (280 x 300 until it is
// measured), the window around it, and the settings window.
QSize &imcomingOnlyHomeSize();
QSize getIncomingOnlyHomeSize();
QSize getIncomingOnlySettingsSize();
