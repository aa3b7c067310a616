#include "app/app_startup.h"

int main(int argc, char **argv)
{
    // Before anything is read: no secret of this process may end up in a core file.
    keepSecretsOutOfCoreDumps();
    return runApplication(argc, argv);
}
