#pragma once

#include "foundation/window_services.h"

// Lets a live language switch (LanguageSwitch::switchWindow) show every remembered
// translation of a window's widgets in the new language. The program's services hold it
// (WindowServices::retranslate).
WindowServices::Retranslator widgetRetranslation();
