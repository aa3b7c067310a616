#pragma once

#include <QString>

namespace tvcore::installer {

// Installs the program into folder: copies the running program and the core library into
// it under fixed names, and nothing else anywhere else. The folder must be an absolute path
// without "." or ".." parts; a folder that is a symbolic link is refused, and a link placed
// where a file will go is replaced, never followed. Returns the error, empty on success.
QString installInto(const QString &folder);

} // namespace tvcore::installer
