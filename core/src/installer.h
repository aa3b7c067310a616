#pragma once

#include <QByteArray>
#include <QString>

namespace tvcore::installer {

// Installs the program into folder: copies the running program and the core library into
// it under fixed names. The folder must be an absolute path
// without "." or ".." parts; a folder that is a symbolic link is refused, and a link placed
// where a file will go is replaced, never followed. Returns the error, empty on success.
// Also writes the desktop entry (the link scheme's handler) into folder and into the user's
// applications folder.
QString installInto(const QString &folder);

// The desktop entry that starts program for a link of the program's scheme.
QByteArray desktopEntry(const QString &program);

} // namespace tvcore::installer
