#include "app/app_startup.h"

int main(int argc, char **argv)
{
    // Before anything is read: no secret of this process may end up in a core file.
    keepSecretsOutOfCoreDumps();
    // Before anything that can take time: any user can read the process's arguments, which
    // may hold a session's password. The program reads a private copy of them.
    PrivateArguments arguments(argc, argv);
    return runApplication(arguments.argc(), arguments.argv());
}
