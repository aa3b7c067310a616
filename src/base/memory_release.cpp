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

// The pass walks the window thread's own heap first, and that part is the slow one: what the
// window thread frees lies in many small pieces, each handed back by a call of its own, and the
// window thread waits for all of them as soon as it allocates (56-129 ms for 50-90 pieces, about
// 2 MB, at load 35-40, while the workers' heaps gave back 60 MB in 25-55 ms; bench/allocator_probe.c
// and bench/trim_phases.py measure it). The C library has no pass that leaves one heap out.
void returnFreedPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
