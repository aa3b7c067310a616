// Preloaded (LD_PRELOAD) in place of the interface library's digest of its headers: the program
// it is preloaded into sees a library compiled from other headers than its own.
extern "C" __attribute__((visibility("default"))) const char *tessavon_interface_stamp()
{
    return "the digest of other headers";
}
