#pragma once

#include <QString>

class WindowContext;

// The text a control shows for a text key in the window's language. Without a window or a
// loaded core the key is shown as it is.
QString uiText(WindowContext *window, const QString &key);
