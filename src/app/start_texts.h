#pragma once

#include "foundation/theme_mode.h"

#include <QString>
#include <QStringList>

class WindowContext;

// The texts a start shows before it has a main window, or without one: it failed (the core
// missing among the reasons), another start runs or failed, its arguments were refused. The
// core that translates every other text is not loaded in such a start, or cannot be. So the
// main window keeps the core's translations of these texts, in the language stored then, in a
// file of the data folder: once its core is up, and again after every switch of the language.
// A start without a core reads them from there; where none were kept (the first start on a
// data folder) the texts stay English. The theme stored is kept beside them: such a start
// shows its messages in it.
namespace starttexts {

// Every text kept, as the code writes it (values as %1, %2).
const QStringList &all();

// Translates every text with the window's core and keeps them, in this process at once and in
// the file on a worker (written only when they changed). A failed write leaves the file as it
// was; it is said in the log.
void keep(WindowContext &window);

// `text` in the language kept. A text that is not one of all(), or has none kept, stays as it
// is; "<text>: <reason>" gets its first part translated (the reason is the system's).
QString shown(const QString &text);

// `text` through the window's core when it has one, else as shown() gives it.
QString shown(WindowContext *window, const QString &text);

// The theme stored when the texts were kept ("follow the system" when none was kept).
ThemeMode theme();

// The file they are kept in.
QString filePath();

// Forgets what this process read or kept (tests: the next shown() reads the file again).
void forgetForTest();

} // namespace starttexts
