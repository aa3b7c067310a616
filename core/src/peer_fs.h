#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tvcore {

// One side of a file-transfer session as the core sees it: this computer (real paths, its own
// rules) or a simulated peer whose whole file system is one folder on this machine. A peer
// path is mapped into that folder only when it stays inside it: ".." parts, other drives and
// links that lead out (also links to missing files) are refused.
class FsSide {
public:
    // This computer.
    static FsSide local();
    // The simulated file system of a peer (none when the scenario names no folder for it).
    static std::optional<FsSide> peer(const QString &peerId);

    bool isWindows() const { return _windows; }
    bool isLocal() const { return _local; }
    // The directory a read of the empty path answers with.
    QString home() const { return _home; }

    // The real path on this machine with every link resolved, or none when it leaves the
    // peer's folder. followLast false keeps a link named last as it is (to remove or rename
    // the link itself).
    std::optional<QString> toReal(const QString &path, bool followLast = true) const;
    // A real path below the peer's folder with its links resolved, or none when it leads out.
    std::optional<QString> confine(const QString &real, bool followLast = true) const;
    // The side's path of a real path below the peer's folder (the real path on this computer).
    QString toSide(const QString &real) const;
    QString join(const QString &dir, const QString &name) const;
    // The peer's whole folder (never removed).
    bool isPeerTop(const QString &real) const;
    QChar separator() const { return _windows ? QChar('\\') : QChar('/'); }

    // The listing record of a directory as compact JSON text: {"id", "path", "entries"}, or
    // that text as a JSON string (quoted and escaped: the value of an event); an error text
    // when it cannot be read.
    enum class ListingForm { json, jsonString };
    std::optional<QByteArray> listing(const QString &path, bool showHidden, QString *error, ListingForm form = ListingForm::json) const;
    // The same, appended to `text` (false, with the error, when it cannot be read).
    bool writeListing(QByteArray &text, const QString &path, bool showHidden, QString *error, ListingForm form) const;
    // Every file below a directory, names relative to it with the side's separator.
    std::optional<QJsonObject> recursiveFiles(int id, const QString &path, bool showHidden, QString *error) const;
    // Records of the empty directories below a directory.
    std::optional<QJsonArray> emptyDirs(const QString &path, bool showHidden, QString *error) const;

    static int entryType(const QString &real);

private:
    bool _local = true;
    bool _windows = false;
    QString _root; // canonical folder of a peer
    QString _home;
};

// An absolute path of this machine with every link along it resolved, also a link whose
// target does not exist (what a write through it would create). followLast false leaves a
// link named last unresolved. None for a loop of links.
std::optional<QString> resolveLinks(const QString &absPath, bool followLast = true);
// Whether a resolved path is `top` or lies below it.
bool isInside(const QString &path, const QString &top);

// A name is one plain component: not empty, not "." or "..", no separator of either style,
// no NUL.
bool isPlainName(const QString &name);

// Makes the demo tree of a peer in `root` unless it exists: nested folders, hidden files,
// empty folders, a sparse large file, names with spaces and non-ASCII characters.
void makeDemoTree(const QString &root, const QString &home, qint64 largeFileSize);

// Appends UTF-8 text to `out` as a JSON string (quoted and escaped).
void appendJsonString(QByteArray &out, QByteArrayView utf8);
// The same without the quotes.
void appendJsonEscaped(QByteArray &out, QByteArrayView utf8);

} // namespace tvcore
