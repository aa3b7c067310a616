#pragma once

// Lets MyTheme::apply put the theme into effect for the application's widgets: the program's
// style (the cross-platform base with the theme's tooltip delay), palette, font and style
// sheet. Installed once for the process, before the first window.
void installApplicationLook();
