#include "base/large_buffer.h"

#include <cstdint>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {
// Below this the pages a text takes are few: they are asked for as they come.
constexpr qsizetype kLargeText = 4 * 1024 * 1024;
constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;
} // namespace

QByteArray largeBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    if (size >= kLargeText) {
        // Only the whole large pages inside it: the memory around it may hold other blocks.
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
        const std::uintptr_t to = (begin + std::uintptr_t(size)) & ~(kLargePage - 1);
        if (to > from)
            ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE); // a hint: refused, pages come as before
    }
#endif
    return buffer;
}
