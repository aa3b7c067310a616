#include "base/memory_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void tuneAllocatorForLargeLists()
{
#if defined(__GLIBC__)
    // Blocks of 256 KiB and more are mapped one by one and unmapped when freed; the heap's top
    // is given back once 1 MiB of it is free. (Setting them fixes both thresholds.)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void returnFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
