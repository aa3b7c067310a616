// A test program compiled against other headers of the interface than the library it loads
// disagrees with the library about the layout of its classes: it may allocate an object smaller
// than the library's code writes, seen only later as a corrupted heap ("double free") far from
// the cause. That is a test program left unbuilt when the library was rebuilt (a single target
// built, then every test run). Every test program checks it before anything else runs, and a
// stale one ends at once, saying so.
#include "interface_stamp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

extern "C" const char *tessavon_interface_stamp();

namespace {

const bool interfaceMatches = [] {
    if (std::strcmp(tessavon_interface_stamp(), TESSAVON_INTERFACE_STAMP) == 0)
        return true;
    Dl_info library{};
    const bool named = dladdr(reinterpret_cast<void *>(&tessavon_interface_stamp), &library) != 0 && library.dli_fname;
    std::fprintf(stderr,
                 "%s was compiled against other interface headers than the interface library it loads (%s): rebuild it "
                 "(scripts/build.sh %s, or the whole tree) before running it.\n",
                 program_invocation_short_name, named ? library.dli_fname : "its path unknown", program_invocation_short_name);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}();

} // namespace
