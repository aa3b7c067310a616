#include "app/app_startup.h"

int main(int argc, char **argv)
{
    return runApplication(argc, argv);
}
