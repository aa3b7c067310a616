// The main of a program that holds the tests of one folder: runs the test named by the first
// argument with the rest of the arguments, as that test's own program would.

#include "support/test_entry.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const testentry::Function entry = argc >= 2 ? testentry::find(argv[1]) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "Usage: %s TEST [QtTest arguments]\n", argc > 0 ? argv[0] : "tests");
        if (argc >= 2)
            std::fprintf(stderr, "No test named \"%s\" here.\n", argv[1]);
        std::fprintf(stderr, "Tests:\n");
        testentry::list([](const char *name) { std::fprintf(stderr, "  %s\n", name); });
        return 2;
    }
    // The test's own name stays the application name, under which its settings and test-mode
    // folders are kept, as when it was a program of its own.
    const char *name = argv[1];
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(name));
    for (int i = 1; i + 1 < argc; ++i)
        argv[i] = argv[i + 1];
    --argc;
    argv[argc] = nullptr;
    return entry(argc, argv);
}
