/*
 * Opens files and folders named by a list of path components under a folder descriptor, refusing
 * any route that leads above that folder. openBeneath checks the names and first lets the kernel
 * resolve them in one openat2 call; where that call is unavailable, walkBeneath takes the
 * components one at a time and follows links itself. Both report failure as an empty Fd with the
 * reason in errno.
 */
#include "beneath.h"

#include <QList>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <optional>
#include <algorithm>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvcore {

Fd &Fd::operator=(Fd &&o) noexcept
{
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &o) {
        if (_fd >= 0)
            ::close(_fd);
        _fd = o.release();
    }
    return *this;
}

Fd::~Fd()
{
    if (_fd >= 0)
        ::close(_fd);
}

namespace {

constexpr int kMaxLinks = 40;

std::atomic<bool> g_noOpenat2{false}; // the kernel said it has none

// A slash would smuggle in further components, and a zero byte would cut the name short in the
// system calls.
bool plain(const QByteArray &n) { return !n.isEmpty() && !n.contains('/') && !n.contains('\0'); }

Fd openat2Beneath(int dir, const Names &names, int flags, mode_t mode, bool followLast)
{
    QByteArray rel;
    for (const QByteArray &n : names) {
        if (!rel.isEmpty())
            rel += '/';
        rel += n;
    }
    if (rel.isEmpty())
        rel = ".";
    open_how how{};
    how.flags = quint64(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
    // openat2 rejects a nonzero mode when nothing is to be created, unlike openat, which ignores
    // it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, dir, rel.constData(), &how, sizeof how);
        if (fd >= 0)
            return Fd(int(fd));
        // EAGAIN means a rename or mount elsewhere disturbed the resolution of a "..", so the same
        // call is worth repeating.
        if (errno != EAGAIN && errno != EINTR)
            return Fd();
    }
}

// The target of the link `name` in `dir`, or none (errno set) when it is not a link.
std::optional<QByteArray> linkTarget(int dir, const QByteArray &name)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, name.constData(), target.data(), size_t(target.size()));
    if (n < 0)
        return std::nullopt;
    target.truncate(qsizetype(n));
    return target;
}

bool isLink(int fd)
{
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

// Keeps a stack of open folders and a queue of names still to take. A link's target is put at the
// front of the queue, so its parts pass the same checks as the caller's names.
Fd walkBeneath(int dir, const Names &names, int flags, mode_t mode, bool followLast)
{
    // The folders walked so far: a ".." goes back one, never above the first.
    std::vector<Fd> folders;
    // A duplicate, so that the stack can close what it holds while dir stays the caller's.
    folders.emplace_back(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!folders.back())
        return Fd();
    std::deque<QByteArray> todo(names.begin(), names.end());
    int links = 0;
    auto follow = [&](const QByteArray &name, int savedErrno) -> bool {
        const auto target = linkTarget(folders.back().get(), name);
        if (!target) {
            // readlinkat has overwritten errno; the caller should see why the open failed.
            errno = savedErrno;
            return false;
        }
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        if (target->startsWith('/') || target->isEmpty()) {
            errno = EXDEV;
            return false;
        }
        // Pushed in reverse to keep their order: with "c" still queued, a link to "../x/y" leaves
        // "..", "x", "y", "c". The link's own folder stays on top, so the target is relative to
        // it.
        const QList<QByteArray> parts = target->split('/');
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            todo.push_front(*it);
        return true;
    };
    while (!todo.empty()) {
        const QByteArray name = todo.front();
        todo.pop_front();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (folders.size() == 1) {
                errno = EXDEV;
                return Fd();
            }
            // Goes back to the folder actually passed through, even if the current one has been
            // moved meanwhile.
            folders.pop_back();
            continue;
        }
        const bool last = todo.empty();
        if (!last) {
            Fd fd(::openat(folders.back().get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // O_PATH with O_NOFOLLOW opens a link itself: followed here by its target.
            if (fd && isLink(fd.get())) {
                fd = Fd();
                if (follow(name, ELOOP))
                    continue;
                return Fd();
            }
            if (fd) {
                folders.push_back(std::move(fd));
                continue;
            }
            const int e = errno;
            // A plain file also gives ENOTDIR; follow tells it from a link by trying to read a
            // target.
            if ((e == ELOOP || e == ENOTDIR) && follow(name, e))
                continue;
            return Fd(); // errno: why it was not opened, or why the link was not followed
        }
        Fd fd(::openat(folders.back().get(), name.constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd && followLast && (flags & O_PATH) && isLink(fd.get())) {
            fd = Fd();
            if (follow(name, ELOOP))
                continue;
            return Fd();
        }
        if (fd)
            return fd;
        const int e = errno;
        if (followLast && (e == ELOOP || e == ENOTDIR || e == EEXIST) && follow(name, e))
            continue;
        return Fd();
    }
    // Every name was used up by "." or ".." or a link's target: the folder reached.
    const int fd = ::openat(folders.back().get(), ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
    return Fd(fd);
}

} // namespace

bool kernelResolvesBeneath() { return !g_noOpenat2.load() && !qEnvironmentVariableIsSet("TESSAVON_CORE_NO_OPENAT2"); }

Fd openBeneath(int dir, const Names &names, int flags, mode_t mode, bool followLast)
{
    for (const QByteArray &n : names) {
        if (!plain(n) && n != "." && n != "..") {
            errno = EINVAL;
            return Fd();
        }
    }
    if (kernelResolvesBeneath()) {
        Fd fd = openat2Beneath(dir, names, flags, mode, followLast);
        // A kernel without it says ENOSYS; a sandbox that filters system calls it does not
        // know may say EPERM instead: the walk, as safe, decides then.
        if (fd || (errno != ENOSYS && errno != EPERM))
            return fd;
        // Only ENOSYS is remembered for the whole process; EPERM can concern this one file, so the
        // next call tries openat2 again.
        if (errno == ENOSYS)
            g_noOpenat2 = true;
    }
    return walkBeneath(dir, names, flags, mode, followLast);
}

std::optional<std::vector<QByteArray>> folderNames(int dir)
{
    // A fresh descriptor, because closedir closes the one it was given and reading moves its
    // position.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<QByteArray> out;
    while (const dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        out.emplace_back(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Opens the folder that holds the last name, without looking at that name: "a", "b", "c" opens
// a/b, and a single name opens dir itself.
Fd openParentBeneath(int dir, const Names &names)
{
    if (names.empty()) {
        errno = EINVAL;
        return Fd();
    }
    const Names parent(names.begin(), names.end() - 1);
    return openBeneath(dir, parent, O_RDONLY | O_DIRECTORY);
}

} // namespace tvcore
