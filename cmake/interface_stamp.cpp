// The headers the interface library was compiled from, as a digest: a program compiled against
// other headers lays out the library's classes differently, and checks this at its start
// (tests/support/interface_check.cpp).
#include "interface_stamp.h"

extern "C" __attribute__((visibility("default"))) const char *tessavon_interface_stamp()
{
    return TESSAVON_INTERFACE_STAMP;
}
