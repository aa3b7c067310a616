#pragma once

#include "foundation/window_context.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QScreen>
#include <QString>

#include <qcoro/qcorotask.h>

// A screen as the main window describes it to other windows: "frame", "visibleFrame" (each
// with "l", "t", "r", "b") and "scaleFactor".
QJsonObject screenToMap(const QScreen *screen);

// The main window's answers to its sub-windows' calls. A required argument that is missing
// or of the wrong type throws, so that the caller's call fails and nothing changes here.
Task<QJsonValue> handleMainWindowCall(WindowContext *window, QString method, QJsonValue args, int fromWindowId);

// Installs the handler for the main window and the listener that ends the program once no
// window is active any more.
void installMainWindowMethodHandler(WindowContext &window);
