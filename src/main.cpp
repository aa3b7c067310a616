// The program's start. Any user can read a process's arguments (/proc/PID/cmdline shows the
// memory they were handed in), and they may hold a session's password. Loading the interface
// (the toolkit and the sixty-odd libraries it brings) takes a noticeable time on a busy
// machine, so this program links the C library alone: it copies its arguments, wipes the
// secrets in the original ones, and only then loads the interface library from its own folder
// and hands it the copy. It is written against the C library only (no C++ runtime: no
// exceptions, no allocation by new, no standard library classes).
#include "app/secret_arguments.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

const char kInterfaceLibrary[] = "libtessavon_ui.so";
const char kEntry[] = "tessavon_run_program";

// The bytes of a block of `argc` arguments: the pointers, ended by a null one as argv is, then
// the texts.
size_t argumentsSize(int argc, char *const *argv)
{
    size_t bytes = (size_t(argc) + 1) * sizeof(char *);
    for (int i = 0; i < argc; ++i)
        bytes += std::strlen(argv[i] ? argv[i] : "") + 1;
    return bytes;
}

// A copy of the arguments in one block (see argumentsSize).
char **copyArguments(int argc, char **argv)
{
    void *block = std::malloc(argumentsSize(argc, argv));
    if (!block)
        return nullptr;
    char **copy = static_cast<char **>(block);
    char *text = reinterpret_cast<char *>(copy + argc + 1);
    for (int i = 0; i < argc; ++i) {
        const char *from = argv[i] ? argv[i] : "";
        const size_t size = std::strlen(from) + 1;
        std::memcpy(text, from, size);
        copy[i] = text;
        text += size;
    }
    copy[argc] = nullptr;
    return copy;
}

// The interface library's absolute path: beside this program's file, links resolved (never a
// search path, which the environment could point elsewhere).
bool interfaceLibraryPath(char *path, size_t size)
{
    const ssize_t length = ::readlink("/proc/self/exe", path, size - 1);
    if (length <= 0)
        return false;
    if (size_t(length) >= size - 1) {
        errno = ENAMETOOLONG;
        return false;
    }
    path[length] = '\0';
    char *slash = std::strrchr(path, '/');
    if (!slash || size_t(slash + 1 - path) + sizeof kInterfaceLibrary > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(slash + 1, kInterfaceLibrary, sizeof kInterfaceLibrary);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    keepSecretsOutOfCoreDumps();
    // The toolkit may take out the options it reads from the copy's list as it starts.
    const size_t copySize = argumentsSize(argc, argv);
    char **arguments = copyArguments(argc, argv);
    scrubSecretArguments(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "tessavon: out of memory at start\n");
        return 1;
    }

    char path[PATH_MAX];
    if (!interfaceLibraryPath(path, sizeof path)) {
        std::fprintf(stderr, "tessavon: cannot tell the program's own folder (/proc/self/exe): %s\n", std::strerror(errno));
        return 127;
    }
    void *library = ::dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "tessavon: cannot load the interface library: %s\n", ::dlerror());
        return 127;
    }
    using Entry = int (*)(int, char **);
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, kEntry));
    if (!entry) {
        std::fprintf(stderr, "tessavon: the interface library %s has no entry %s\n", path, kEntry);
        return 127;
    }
    const int code = entry(argc, arguments);
    // The interface has ended (its application object with it): the copy and its secrets go.
    ::explicit_bzero(arguments, copySize);
    std::free(arguments);
    return code;
}
