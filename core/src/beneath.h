#pragma once

#include <QByteArray>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace tvcore {

// An open file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : _fd(fd) {}
    Fd(Fd &&o) noexcept : _fd(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release()
    {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd = -1;
};

// The names of a path below a folder, each one plain (no "/", no NUL; "." and ".." are not
// kept by the callers, and a "..", from a link, never climbs above the folder).
using Names = std::vector<QByteArray>;

// Opens `names` below the folder `dir` (an open descriptor) and never anything outside it,
// whatever changes under it meanwhile: each name is opened relative to the one before it
// without following a link; a link is followed only by its own relative target and only while
// that stays below `dir` (an absolute target, or one that climbs out, is refused with EXDEV).
// A link named last is followed only with `followLast`; else it is refused (ELOOP) or, with
// O_PATH in `flags`, opened itself. The kernel's own resolution below a folder is used where
// it has it, this walk where it has not. Sets errno and gives an invalid Fd on failure.
Fd openBeneath(int dir, const Names &names, int flags, mode_t mode = 0, bool followLast = true);

// The parent folder of the last name, opened below `dir` as above (links along it followed
// while they stay inside); the last name itself is left for the caller's *at() call.
Fd openParentBeneath(int dir, const Names &names);

// The names in a folder (an open descriptor), "." and ".." left out, in byte order; none with
// errno set when it cannot be read.
std::optional<std::vector<QByteArray>> folderNames(int dir);

// Whether the kernel's resolution below a folder is used (false: the walk). The environment
// variable TESSAVON_CORE_NO_OPENAT2=1 turns it off, so that both can be tried.
bool kernelResolvesBeneath();

} // namespace tvcore
