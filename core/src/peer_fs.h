#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "beneath.h"
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace tvcore {

// One side of a file-transfer session as the core sees it: this computer (real paths, its own
// rules) or a simulated peer whose whole file system is one folder on this machine. A path of
// the side is taken apart into its names (file-system bytes, fs_names.h); a peer's names are
// opened below its folder only (beneath.h): ".." parts, other drives and links that lead out
// (also links to missing files outside) are refused at the moment of each open.
class FsSide {
public:
    // This computer.
    static FsSide local();
    // The simulated file system of a peer (none when the scenario names no folder for it).
    static std::optional<FsSide> peer(const QString &peerId);
    // The same side with the peer's folder held open for as long as the copy (and its
    // copies) lives: every open below it starts from that descriptor instead of opening the
    // folder by its path again. For a job's many opens; this computer's side is unchanged.
    FsSide holdingTop() const;

    bool isWindows() const { return _windows; }
    bool isLocal() const { return _local; }
    // The directory a read of the empty path answers with.
    QString home() const { return _home; }
    QChar separator() const { return _windows ? QChar('\\') : QChar('/'); }

    // The names of a path of this side: below the peer's folder, or from "/" on this
    // computer. None for a path the side cannot have (relative, another drive, a "..", a NUL
    // on the peer's side).
    std::optional<Names> names(const QString &path) const;
    // The side's path of names.
    QString pathOf(const Names &names) const;
    // Names joined into a relative path text with the side's separator.
    QString relativeText(const Names &names) const;
    // Opens names of this side: a peer's below its folder (links followed only while they
    // stay inside), this computer's as the system resolves them. errno set on failure.
    Fd open(const Names &names, int flags, mode_t mode = 0, bool followLast = true) const;
    // The folder that holds the last name (the peer's folder itself for a name at its top).
    Fd openParent(const Names &names) const;
    // The peer's whole folder (never removed).
    bool isPeerTop(const Names &names) const { return !_local && names.empty(); }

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

private:
    bool _local = true;
    bool _windows = false;
    QString _root; // canonical folder of a peer
    std::shared_ptr<const Fd> _top; // the peer's folder, when held open
    QString _home;
};

// Walks the folder `dir` depth first, parents before what they hold, names in byte order:
// `visit` gets each entry's names below the folder and its own stat (links not followed); a
// folder (never a link) is entered when visit gives true.
void walkBelow(int dir, const std::function<bool(const Names &, const struct stat &)> &visit);

// What an error number means for a path of a side, in words for a job's error text.
QString openErrorText(int err);

// A name is one plain component: not empty, not "." or "..", no separator of either style,
// no NUL.
bool isPlainName(const QString &name);
// A name valid on a side with the given rules (a Windows side also refuses <>:"/\|?*).
bool validOnSide(const QString &name, bool windows);

// Makes the demo tree of a peer in `root` unless it exists: nested folders, hidden files,
// empty folders, a sparse large file, names with spaces and non-ASCII characters.
void makeDemoTree(const QString &root, const QString &home, qint64 largeFileSize);

// Appends UTF-8 text to `out` as a JSON string (quoted and escaped).
void appendJsonString(QByteArray &out, QByteArrayView utf8);
// The same without the quotes.
void appendJsonEscaped(QByteArray &out, QByteArrayView utf8);

} // namespace tvcore
