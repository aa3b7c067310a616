// Loaded into a started program (LD_PRELOAD) in place of the application object's constructor:
// writes what every user can read of the process's arguments at that moment
// (/proc/self/cmdline) to the file named by TESSAVON_ARGUMENT_PROBE, and ends the process.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void _ZN12QApplicationC1ERiPPci(void *, int &, char **, int)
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
