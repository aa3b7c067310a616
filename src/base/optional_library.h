#pragma once

#include <QString>
#include <mutex>

// A shared library of the system that only a seldom used feature needs, mapped at that feature's
// first use instead of at every start of the program: found by its file name the way the
// dynamic linker finds the libraries it maps at start, and kept for the life of the process.
// Safe to use from any thread.
class OptionalLibrary {
public:
    explicit OptionalLibrary(const char *fileName) : _fileName(fileName) {}
    OptionalLibrary(const OptionalLibrary &) = delete;
    OptionalLibrary &operator=(const OptionalLibrary &) = delete;

    // The function `name` of the library, or null when the library or the function is missing
    // (then error() tells which, and the feature says it cannot work).
    template <class Function>
    Function function(const char *name)
    {
        return reinterpret_cast<Function>(resolve(name));
    }
    void *resolve(const char *name);
    QString error() const;
    const char *fileName() const { return _fileName; }

private:
    const char *_fileName;
    mutable std::mutex _mutex;
    bool _tried = false;
    void *_handle = nullptr;
    QString _error;
};
