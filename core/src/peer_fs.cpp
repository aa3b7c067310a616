#include "peer_fs.h"
#include "shown_text.h"

#include "core.h"
#include "core_log.h"
#include "fs_names.h"
#include "sim_peer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <deque>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvcore {

namespace {

// Entry kinds as the listings carry them.
constexpr int kDir = 1;
constexpr int kDirLink = 2;
constexpr int kDrive = 3;
constexpr int kFile = 4;
constexpr int kFileLink = 5;

} // namespace

bool isPlainName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool validOnSide(const QString &name, bool windows)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)) || name.contains(QLatin1Char('/')))
        return false;
    if (windows)
        for (QChar c : QStringLiteral("<>:\"/\\|?*"))
            if (name.contains(c))
                return false;
    return true;
}

QString openErrorText(int err)
{
    switch (err) {
    case EXDEV:
    case ELOOP:
        return TV_TEXT("a link leading outside the folder");
    case ENOENT:
        return TV_TEXT("not found");
    case ENOTDIR:
        return TV_TEXT("not a directory");
    case EACCES:
    case EPERM:
        return TV_TEXT("permission denied");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

FsSide FsSide::local()
{
    FsSide s;
    s._local = true;
    s._windows = false;
    s._home = QDir::homePath();
    return s;
}

std::optional<FsSide> FsSide::peer(const QString &peerId)
{
    const QJsonObject all = Core::instance().scenario(QLatin1String("peer_file_systems")).toObject();
    const QJsonObject cfg = all.value(peerId).toObject();
    // A peer the scenario gives no folder gets an empty one of its own in the data folder.
    QString root = cfg.value(QStringLiteral("root")).toString(QStringLiteral("peer-files/") + peerId);
    if (peerId.isEmpty() || !isPlainName(peerId))
        return std::nullopt;
    if (QDir::isRelativePath(root))
        root = QDir(Core::instance().dataDir()).filePath(root);
    SimPeerConfig peerCfg;
    const bool known = SimPeerConfig::fromScenario(peerId, peerCfg);
    FsSide s;
    s._local = false;
    s._windows = known && peerCfg.platform == QLatin1String("Windows");
    s._home = cfg.value(QStringLiteral("home")).toString(s._windows ? QStringLiteral("C:\\") : QStringLiteral("/"));
    if (cfg.value(QStringLiteral("demo_tree")).toBool(false)) {
        static QMutex demoMutex;
        QMutexLocker lock(&demoMutex);
        const qint64 large = qint64(cfg.value(QStringLiteral("large_file_mb")).toInt(300)) * 1024 * 1024;
        // The home folder inside the tree, by the peer's rules.
        QString homeRel = s._home;
        if (s._windows)
            homeRel = homeRel.mid(2).replace(QLatin1Char('\\'), QLatin1Char('/'));
        makeDemoTree(root, homeRel, large);
    }
    QDir().mkpath(root);
    s._root = QFileInfo(root).canonicalFilePath();
    if (s._root.isEmpty())
        return std::nullopt;
    return s;
}

std::optional<Names> FsSide::names(const QString &path) const
{
    QString p = path;
    QStringList parts;
    if (!_local && _windows) {
        p.replace(QLatin1Char('/'), QLatin1Char('\\'));
        while (p.startsWith(QLatin1Char('\\')))
            p.remove(0, 1);
        // The only drive of the simulated peer is C:.
        if (p.size() < 2 || p.at(1) != QLatin1Char(':') || p.at(0).toUpper() != QLatin1Char('C'))
            return std::nullopt;
        parts = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    } else {
        if (!p.startsWith(QLatin1Char('/')))
            return std::nullopt;
        parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }
    Names out;
    out.reserve(size_t(parts.size()));
    for (const QString &part : std::as_const(parts)) {
        if (part == QLatin1String("."))
            continue;
        if (part.contains(QChar(0)))
            return std::nullopt;
        if (part == QLatin1String("..")) {
            // This computer's paths are the user's own; a peer's never climb.
            if (!_local)
                return std::nullopt;
            if (!out.empty())
                out.pop_back();
            continue;
        }
        out.push_back(textToName(part));
    }
    return out;
}

QString FsSide::relativeText(const Names &names) const
{
    QString out;
    for (const QByteArray &n : names) {
        if (!out.isEmpty())
            out += separator();
        out += nameToText(n);
    }
    return out;
}

QString FsSide::pathOf(const Names &names) const
{
    if (!_local && _windows)
        return QStringLiteral("C:\\") + relativeText(names);
    return QLatin1Char('/') + relativeText(names);
}

Fd FsSide::open(const Names &names, int flags, mode_t mode, bool followLast) const
{
    if (_local) {
        QByteArray p("/");
        for (const QByteArray &n : names) {
            if (p.size() > 1)
                p += '/';
            p += n;
        }
        return Fd(::open(p.constData(), flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW), mode));
    }
    if (_top)
        return openBeneath(_top->get(), names, flags, mode, followLast);
    const Fd top(::open(QFile::encodeName(_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top)
        return Fd();
    return openBeneath(top.get(), names, flags, mode, followLast);
}

FsSide FsSide::holdingTop() const
{
    FsSide s = *this;
    if (_local || _top)
        return s;
    auto top = std::make_shared<Fd>(::open(QFile::encodeName(_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened now is opened (and refused) at each use, as without it.
    if (*top)
        s._top = std::move(top);
    return s;
}

Fd FsSide::openParent(const Names &names) const
{
    if (names.empty()) {
        errno = EINVAL;
        return Fd();
    }
    return open(Names(names.begin(), names.end() - 1), O_RDONLY | O_DIRECTORY);
}

namespace {

// Appends bytes at the end of `out` by a copy into its buffer (QByteArray's own append of a
// few bytes goes through its general insertion, which costs more than the copy).
inline char *grow(QByteArray &out, qsizetype n)
{
    const qsizetype at = out.size();
    if (out.capacity() - at < n)
        out.reserve(std::max(at + n, out.capacity() * 2));
    out.resize(at + n);
    return out.data() + at;
}

} // namespace

// Appends UTF-8 text as the inside of a JSON string (escaped, without the quotes).
void appendJsonEscaped(QByteArray &out, QByteArrayView utf8)
{
    // One pass to measure, one to write: a listing is made of many short pieces.
    const auto *const begin = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *const end = begin + utf8.size();
    qsizetype n = 0;
    for (const unsigned char *p = begin; p < end; ++p)
        n += *p == '"' || *p == '\\' ? 2 : *p < 0x20 ? 6 : 1;
    // An empty text may have no bytes at all (a null pointer), which memcpy must not be given.
    if (n == 0)
        return;
    if (n == utf8.size()) {
        std::memcpy(grow(out, n), begin, size_t(n));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    char *w = grow(out, n);
    for (const unsigned char *p = begin; p < end; ++p) {
        const unsigned char c = *p;
        if (c == '"' || c == '\\') {
            *w++ = '\\';
            *w++ = char(c);
        } else if (c < 0x20) {
            *w++ = '\\';
            *w++ = 'u';
            *w++ = '0';
            *w++ = '0';
            *w++ = kHex[c >> 4];
            *w++ = kHex[c & 15];
        } else {
            *w++ = char(c);
        }
    }
}

// Appends UTF-8 text as a JSON string.
void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    *grow(out, 1) = '"';
    appendJsonEscaped(out, utf8);
    *grow(out, 1) = '"';
}

namespace {

// Writes JSON text either as it is or already escaped as the inside of a JSON string (the
// form a listing takes as the value of its event), so that a long listing is written once.
class JsonOut {
public:
    JsonOut(QByteArray &out, bool inString) : _out(out), _inString(inString) {}

    // JSON punctuation and keys: short texts that stay in place (literals). Escaped once each
    // for the inside of a string, then copied.
    void raw(QByteArrayView text)
    {
        if (_inString)
            text = escapedOnce(text);
        std::memcpy(grow(_out, text.size()), text.data(), size_t(text.size()));
    }
    void number(qint64 n)
    {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
        std::memcpy(grow(_out, end - buf), buf, size_t(end - buf));
    }
    void string(QByteArrayView utf8)
    {
        if (!_inString) {
            appendJsonString(_out, utf8);
            return;
        }
        const auto plain = [](unsigned char c) { return c != '"' && c != '\\' && c >= 0x20; };
        if (std::all_of(utf8.begin(), utf8.end(), plain)) {
            // The common name: only its quotes are escaped.
            char *w = grow(_out, utf8.size() + 4);
            w[0] = '\\';
            w[1] = '"';
            if (!utf8.isEmpty())
                std::memcpy(w + 2, utf8.data(), size_t(utf8.size()));
            w[utf8.size() + 2] = '\\';
            w[utf8.size() + 3] = '"';
            return;
        }
        _scratch.resize(0); // keeps its buffer for the next name
        appendJsonString(_scratch, utf8);
        appendJsonEscaped(_out, _scratch);
    }
    // A file name: as it is when it is plain ASCII, else as its text (fs_names.h: bytes that
    // are not UTF-8 keep their own characters).
    void name(const char *name)
    {
        const char *p = name;
        while (*p && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        if (!*p)
            string(QByteArrayView(name, p - name));
        else
            string(nameToText(QByteArrayView(name, qsizetype(std::strlen(name)))).toUtf8());
    }

private:
    QByteArrayView escapedOnce(QByteArrayView text)
    {
        for (const Escaped &e : _escaped)
            if (e.from == text.data() && e.size == text.size())
                return e.to;
        QByteArray to;
        appendJsonEscaped(to, text);
        _escaped.push_back(Escaped{text.data(), text.size(), to});
        return _escaped.back().to;
    }
    struct Escaped {
        const char *from;
        qsizetype size;
        QByteArray to;
    };
    QByteArray &_out;
    const bool _inString;
    QByteArray _scratch;
    std::deque<Escaped> _escaped; // a handful: the listing's keys
};

// The names of a folder (without "." and ".."), read in one pass, in one buffer.
struct FolderNames {
    QByteArray chars;              // each name followed by a NUL
    std::vector<qsizetype> starts; // where each name begins in chars
};

// What a listing shows of one entry besides its name; kind 0 when it could not be read.
struct EntryStat {
    qint64 mtime = 0;
    qint64 size = 0;
    int type = 0;
};

// Reads the entries of `names` from `from` to `to`, each with one stat (two for a link).
// When the listing is a peer's, `top` is its folder (open) and `where` the listed folder's
// names below it: a link is resolved below that folder only (beneath.h), and one that leads
// out of it (or round in a loop) is listed as itself, never with what it leads to. What is
// found here is only shown; every open of a peer's name resolves it again below its folder.
void statEntries(int fd, const FolderNames &names, size_t from, size_t to, std::vector<EntryStat> &stats, int top, const Names *where)
{
    for (size_t i = from; i < to; ++i) {
        const char *name = names.chars.constData() + names.starts[i];
        struct stat st{};
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        int type = S_ISDIR(st.st_mode) ? kDir : kFile;
        if (S_ISLNK(st.st_mode)) {
            struct stat target{};
            bool reached = false;
            if (top >= 0) {
                Names path = *where;
                path.emplace_back(name);
                const Fd led(openBeneath(top, path, O_PATH, 0, true));
                const int err = led ? 0 : errno;
                if (!led && (err == EXDEV || err == ELOOP)) {
                    stats[i] = EntryStat{qint64(st.st_mtim.tv_sec), qint64(st.st_size), kFileLink};
                    continue;
                }
                reached = led && ::fstat(led.get(), &target) == 0;
            } else {
                reached = ::fstatat(fd, name, &target, 0) == 0;
            }
            // A link shows what it leads to (its own time when that is missing).
            type = reached && S_ISDIR(target.st_mode) ? kDirLink : kFileLink;
            if (reached)
                st = target;
            else
                st.st_size = 0;
        }
        const bool isDir = type == kDir || type == kDirLink;
        stats[i] = EntryStat{qint64(st.st_mtim.tv_sec), isDir ? qint64(0) : qint64(st.st_size), type};
    }
}

// Folders at least this long are stat-ed by several threads: a stat is a system call that
// looks the name up, and a hundred thousand of them take a few hundred milliseconds on one.
constexpr size_t kEntriesPerThread = 8192;
constexpr unsigned kMaxListingThreads = 8;

} // namespace

std::optional<QByteArray> FsSide::listing(const QString &path, bool showHidden, QString *error, ListingForm form) const
{
    QByteArray text;
    if (!writeListing(text, path, showHidden, error, form))
        return std::nullopt;
    return text;
}

bool FsSide::writeListing(QByteArray &text, const QString &path, bool showHidden, QString *error, ListingForm form) const
{
    const bool inString = form == ListingForm::jsonString;
    QString shown = path.isEmpty() ? _home : path;
    if (!_local && _windows && (shown == QLatin1String("/") || shown == QLatin1String("\\"))) {
        // The drive list.
        QJsonArray drives{QJsonObject{{"entry_type", kDrive}, {"modified_time", 0}, {"name", "C:"}, {"size", 0}}};
        const QByteArray record = QJsonDocument(QJsonObject{{"id", 0}, {"path", shown}, {"entries", drives}}).toJson(QJsonDocument::Compact);
        if (inString)
            appendJsonString(text, record);
        else
            text += record;
        return true;
    }
    const auto where = names(shown);
    if (!where) {
        *error = TV_TEXT("path is outside the shared folder: %1").arg(shown);
        return false;
    }
    // The names first (one pass of the folder), then each entry's kind, size and time from
    // one stat, then the text: written once, in the form asked for. Unsorted: the interface
    // sorts by its own rules.
    Fd folder = open(*where, O_RDONLY | O_DIRECTORY);
    DIR *dir = folder ? ::fdopendir(folder.get()) : nullptr;
    if (!dir) {
        const int e = errno;
        *error = e == ENOTDIR ? TV_TEXT("not a directory: %1").arg(shown)
                 : (e == EXDEV || e == ELOOP) && !_local ? TV_TEXT("path is outside the shared folder: %1").arg(shown)
                                                          : TV_TEXT("cannot read %1: %2").arg(shown, openErrorText(e));
        return false;
    }
    folder.release(); // the folder's stream owns it now
    FolderNames names;
    names.chars.reserve(1 << 16);
    while (const dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (!showHidden && name[0] == '.')
            continue;
        names.starts.push_back(names.chars.size());
        names.chars.append(name, qsizetype(std::strlen(name)) + 1);
    }
    const size_t count = names.starts.size();
    std::vector<EntryStat> stats(count);
    {
        const int fd = ::dirfd(dir);
        const unsigned threads = unsigned(std::clamp<size_t>(count / kEntriesPerThread, 1, kMaxListingThreads));
        // A peer's links are resolved below its folder only.
        const Fd top = _local ? Fd() : Fd(::open(QFile::encodeName(_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!_local && !top) {
            const int e = errno;
            ::closedir(dir);
            *error = TV_TEXT("cannot read %1: %2").arg(shown, openErrorText(e));
            return false;
        }
        const auto part = [&](unsigned k) { statEntries(fd, names, count * k / threads, count * (k + 1) / threads, stats, top.get(), &*where); };
        std::vector<std::thread> helpers;
        unsigned k = 1;
        try {
            for (; k < threads; ++k)
                helpers.emplace_back(part, k);
        } catch (const std::system_error &) {
            // No thread to be had: this one reads the rest.
        }
        part(0);
        for (; k < threads; ++k)
            part(k);
        for (std::thread &t : helpers)
            t.join();
    }
    ::closedir(dir);

    // About the size of the text, so that it is written into one allocation.
    text.reserve(text.size() + 64 + shown.size() * 4 + qsizetype(count) * (inString ? 90 : 76) + names.chars.size());
    if (inString)
        text += '"';
    JsonOut out(text, inString);
    out.raw(R"({"id":0,"path":)");
    out.string(shown.toUtf8());
    out.raw(R"(,"entries":[)");
    bool first = true;
    for (size_t i = 0; i < count; ++i) {
        const EntryStat &st = stats[i];
        if (st.type == 0)
            continue;
        out.raw(first ? QByteArrayView(R"({"entry_type":)") : QByteArrayView(R"(,{"entry_type":)"));
        first = false;
        out.number(st.type);
        out.raw(R"(,"modified_time":)");
        out.number(st.mtime);
        out.raw(R"(,"name":)");
        out.name(names.chars.constData() + names.starts[i]);
        out.raw(R"(,"size":)");
        out.number(st.size);
        out.raw("}");
    }
    out.raw("]}");
    if (inString)
        text += '"';
    return true;
}

namespace {

// Walks a folder depth first, parents before what they hold, names in byte order. `visit`
// gets each entry's names below the folder and its own stat (a link is not followed); a folder
// (never a link) is entered when visit gives true. Entries that cannot be read are skipped.
void walkFolder(int dir, Names &rel, const std::function<bool(const Names &, const struct stat &)> &visit, int depth = 0)
{
    constexpr int kMaxDepth = 256;
    const auto names = folderNames(dir);
    if (!names || depth > kMaxDepth)
        return;
    for (const QByteArray &n : *names) {
        struct stat st{};
        if (::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        rel.push_back(n);
        if (visit(rel, st) && S_ISDIR(st.st_mode)) {
            const Fd sub(::openat(dir, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub)
                walkFolder(sub.get(), rel, visit, depth + 1);
        }
        rel.pop_back();
    }
}

} // namespace

void walkBelow(int dir, const std::function<bool(const Names &, const struct stat &)> &visit)
{
    Names rel;
    walkFolder(dir, rel, visit);
}

std::optional<QJsonObject> FsSide::recursiveFiles(int id, const QString &path, bool showHidden, QString *error) const
{
    const auto where = names(path);
    const Fd folder = where ? open(*where, O_RDONLY | O_DIRECTORY) : Fd();
    if (!folder) {
        *error = TV_TEXT("not a directory: %1").arg(path);
        return std::nullopt;
    }
    QJsonArray entries;
    // Links are listed as themselves (removing one removes the link, never what it leads to),
    // so a folder that holds only links is not taken for an empty one; folders behind links
    // are not entered.
    walkBelow(folder.get(), [&](const Names &rel, const struct stat &st) {
        if (!showHidden && rel.back().startsWith('.'))
            return false;
        if (S_ISDIR(st.st_mode))
            return true;
        // A name holding the peer's separator cannot be named by a path of its own.
        if (_windows && rel.back().contains('\\')) {
            coreLog(QStringLiteral("removal read: a name holding a backslash is left out: %1").arg(relativeText(rel)));
            return false;
        }
        int type = kFile;
        if (S_ISLNK(st.st_mode)) {
            struct stat target{};
            type = kFileLink;
            Names full = *where;
            full.insert(full.end(), rel.begin(), rel.end());
            const Fd t = open(full, O_PATH);
            if (t && ::fstat(t.get(), &target) == 0 && S_ISDIR(target.st_mode))
                type = kDirLink;
        }
        entries.append(QJsonObject{{"entry_type", type},
                                   {"modified_time", qint64(st.st_mtim.tv_sec)},
                                   {"name", relativeText(rel)},
                                   {"size", S_ISREG(st.st_mode) ? qint64(st.st_size) : qint64(0)}});
        return false;
    });
    return QJsonObject{{"id", id}, {"path", path}, {"entries", entries}};
}

std::optional<QJsonArray> FsSide::emptyDirs(const QString &path, bool showHidden, QString *error) const
{
    const auto where = names(path);
    const Fd folder = where ? open(*where, O_RDONLY | O_DIRECTORY) : Fd();
    if (!folder) {
        *error = TV_TEXT("not a directory: %1").arg(path);
        return std::nullopt;
    }
    QJsonArray out;
    walkBelow(folder.get(), [&](const Names &rel, const struct stat &st) {
        if (!S_ISDIR(st.st_mode))
            return false;
        if (!showHidden && rel.front().startsWith('.'))
            return false;
        Names full = *where;
        full.insert(full.end(), rel.begin(), rel.end());
        const Fd d = open(full, O_RDONLY | O_DIRECTORY, 0, false);
        const auto inside = d ? folderNames(d.get()) : std::nullopt;
        if (inside && inside->empty())
            out.append(QJsonObject{{"id", 0}, {"path", pathOf(full)}, {"entries", QJsonArray()}});
        return true;
    });
    return out;
}

void makeDemoTree(const QString &root, const QString &home, qint64 largeFileSize)
{
    if (QFileInfo::exists(root + QStringLiteral("/.demo-tree-made")))
        return;
    QDir base(root);
    base.mkpath(QStringLiteral("."));
    const QString h = home.isEmpty() || home == QLatin1String("/") ? QString() : home.mid(home.startsWith('/') ? 1 : 0);
    auto write = [&](const QString &rel, const QByteArray &data) {
        const QString p = base.filePath(rel);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    };
    auto in = [&](const QString &rel) { return h.isEmpty() ? rel : h + QLatin1Char('/') + rel; };
    write(in(QStringLiteral("Documents/report 2024.txt")), QByteArray("Quarterly report\n").repeated(200));
    write(in(QStringLiteral("Documents/Notizen über Bücher.md")), QByteArray("# Notizen\n\nÄpfel, Öl und Übungen.\n"));
    write(in(QStringLiteral("Documents/Projects/alpha/readme.txt")), QByteArray("alpha project\n"));
    write(in(QStringLiteral("Documents/Projects/alpha/src/main.c")), QByteArray("int main(void) { return 0; }\n"));
    write(in(QStringLiteral("Documents/Projects/beta/data.csv")), QByteArray("a,b,c\n1,2,3\n").repeated(500));
    base.mkpath(in(QStringLiteral("Documents/Projects/empty folder")));
    base.mkpath(in(QStringLiteral("Documents/Projects/alpha/build/empty")));
    write(in(QStringLiteral("Pictures/日本 旅行/写真 01.txt")), QByteArray("not really a picture\n"));
    base.mkpath(in(QStringLiteral("Pictures/Empty album")));
    write(in(QStringLiteral(".config/settings.ini")), QByteArray("[general]\nhidden=true\n"));
    write(in(QStringLiteral(".hidden note.txt")), QByteArray("a hidden file\n"));
    write(in(QStringLiteral("Music/playlist.m3u")), QByteArray("#EXTM3U\n"));
    // A large file that takes no space on disk.
    {
        QFile f(base.filePath(in(QStringLiteral("Downloads/big disk image.iso"))));
        QDir().mkpath(QFileInfo(f).path());
        if (f.open(QIODevice::WriteOnly)) {
            f.write("ISO-DEMO");
            f.resize(largeFileSize);
        }
    }
    write(QStringLiteral(".demo-tree-made"), QByteArray());
    coreLog(QStringLiteral("demo file tree made in %1").arg(root));
}

} // namespace tvcore
