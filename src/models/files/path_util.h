#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <optional>

// Path rules of one side of a file transfer: Windows ("\" and "/" separate, drive and share
// roots) or POSIX ("/"). Only the flag decides; the machine the program runs on plays no part.
class PathUtil {
public:
    static QString join(const QString &a, const QString &b, bool isWindows);
    // The parent directory; a root is its own parent.
    static QString dirname(const QString &path, bool isWindows);
    // The root (if any) followed by the components.
    static QStringList split(const QString &path, bool isWindows);
    static bool validName(const QString &name, bool isWindows);
    // `path` made relative to `mainRootPath` (this side's rules) and joined onto `otherRootPath`
    // (the other side's rules). None when `path` does not lie below `mainRootPath` or a part
    // would climb out of it: a path from a peer never leaves the folder it is joined to.
    static std::optional<QString> getOtherSidePath(const QString &mainRootPath, const QString &path, bool isWindows, const QString &otherRootPath,
                                                   bool otherIsWindows);

    // A single entry name from a peer that may be joined to a folder: valid by the rules of
    // the side it is joined on, and neither "." nor "..".
    static bool isSafeName(const QString &name, bool isWindows);
    // A relative path (as a recursive listing names the files below a folder) that stays
    // inside the folder: not absolute, no drive, no "." or ".." part, no empty part.
    static bool isSafeRelative(const QString &relative, bool isWindows);

    // A name as the user sees it, so that different names look different: escaped as
    // visibleControls does (a backslash doubled, controls, invisible characters and blanks at
    // the end as codes), and a byte of a name that is not UTF-8, which travels as a character
    // of the private-use block U+EF80..U+EFFF (byte 0x80 + n as U+EF80 + n), as \x and its two
    // hex digits. The text itself stays the entry's identity: only what is shown changes.
    static QString displayText(const QString &text);
    // A path as the user sees it: each name as displayText shows it, the separators of the
    // side's rules as they are.
    static QString displayPath(const QString &path, bool isWindows);
    // The same for an absolute path of either side: by POSIX rules when it begins with "/",
    // else by Windows rules.
    static QString displayAbsolutePath(const QString &path) { return displayPath(path, !path.startsWith(QLatin1Char('/'))); }
    // The text of a name or path of this computer from its bytes, by the same rule (valid
    // UTF-8 as it is, any other byte, and a character of that block, byte by byte).
    static QString textOfNameBytes(QByteArrayView bytes);
    // The bytes of such a text (the rule undone).
    static QByteArray nameBytesOfText(const QString &text);
    // The path text of a local file's URL (as a drop from the desktop gives it), its bytes
    // kept; none for a URL that is not a local file.
    static std::optional<QString> textOfLocalUrl(const QUrl &url);
    // The URL of a local path text, naming its bytes (for a drag to another program).
    static QUrl localUrlOfText(const QString &path);
    static bool isSeparator(QChar c, bool isWindows) { return c == QLatin1Char('/') || (isWindows && c == QLatin1Char('\\')); }
    // The length of the root at the start of `path` (0 when relative).
    static int rootLength(const QString &path, bool isWindows);
};
