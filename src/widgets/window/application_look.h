#pragma once

#include "foundation/window_services.h"

// Lets MyTheme::apply put the theme into effect for the application's widgets: the program's
// style (the cross-platform base with the theme's tooltip delay), palette, font and style
// sheet. The program's services hold it (WindowServices::look).
WindowServices::LookApplier applicationLook();
