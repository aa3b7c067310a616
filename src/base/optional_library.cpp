/*
 * Loads the library at the first lookup and finds functions by name, with one mutex guarding the
 * handle and the error text.
 */
#include "base/optional_library.h"

#include <dlfcn.h>

void *OptionalLibrary::resolve(const char *name)
{
    std::lock_guard lock(_mutex);
    if (!_tried) {
        // Set before the attempt, so a failed load is remembered and not repeated by later calls.
        _tried = true;
        _handle = dlopen(_fileName, RTLD_NOW | RTLD_LOCAL);
        if (!_handle) {
            const char *why = dlerror();
            _error =
                QStringLiteral("%1 could not be loaded: %2").arg(QString::fromLatin1(_fileName), QString::fromLocal8Bit(why ? why : "unknown error"));
        }
    }
    if (!_handle)
        return nullptr;
    dlerror();
    void *address = dlsym(_handle, name);
    if (!address)
        _error = QStringLiteral("%1 has no %2").arg(QString::fromLatin1(_fileName), QString::fromLatin1(name));
    return address;
}

QString OptionalLibrary::error() const
{
    // The text is copied under the lock, since resolve() may be replacing it on another thread.
    std::lock_guard lock(_mutex);
    return _error;
}
