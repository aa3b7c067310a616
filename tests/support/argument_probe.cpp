// What every user can read of a started program's arguments (/proc/self/cmdline) at a given
// moment, written to the file named by TESSAVON_ARGUMENT_PROBE; the process then ends.
// - Preloaded (LD_PRELOAD): the moment the application object is built (this library takes the
//   place of its constructor).
// - As the dynamic loader's audit library (LD_AUDIT): the moment the toolkit's core library or
//   the interface library is loaded, before any of their code runs. (Not the C++ runtime: the
//   undefined-behaviour sanitizer's run-time library brings it before `main` in a sanitizer
//   build.)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace {

[[noreturn]] void saveArgumentsAndEnd()
{
    const char *out = std::getenv("TESSAVON_ARGUMENT_PROBE");
    const int from = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    const int to = out ? ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    char buffer[65536];
    ssize_t n;
    while (from >= 0 && to >= 0 && (n = ::read(from, buffer, sizeof buffer)) > 0)
        if (::write(to, buffer, size_t(n)) != n)
            break;
    ::_exit(to >= 0 && from >= 0 ? 0 : 3);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void _ZN12QApplicationC1ERiPPci(void *, int &, char **, int)
{
    saveArgumentsAndEnd();
}

extern "C" __attribute__((visibility("default"))) unsigned int la_version(unsigned int version)
{
    return version;
}

extern "C" __attribute__((visibility("default"))) unsigned int la_objopen(struct link_map *map, Lmid_t, uintptr_t *)
{
    const char *name = map && map->l_name ? map->l_name : "";
    for (const char *library : {"/libQt6Core.so", "/libtessavon_ui.so"})
        if (std::strstr(name, library))
            saveArgumentsAndEnd();
    return 0;
}
