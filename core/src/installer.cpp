/*
 * Copies the running program, the library holding this code and, where present, the interface
 * library into a chosen folder, then writes a desktop entry for the copy there and in the user's
 * applications folder. installInto checks the folder's text before it touches the disk, then runs
 * its steps in order; each gives an error text, and the first that isn't empty stops the rest.
 * Files placed before that stay. Both file helpers clear the target name, build the new file under
 * a .part name beside it and rename it into place.
 */
#include "installer.h"
#include "shown_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dlfcn.h>

namespace tvcore::installer {

namespace {

// Asks the loader which file holds the address of installInto, which gives the library this code
// was linked into. If the lookup fails, the empty result makes copyInto report that there is
// nothing to install.
QString coreLibraryFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&installInto), &info) && info.dli_fname)
        return QFile::decodeName(info.dli_fname);
    return {};
}

QString copyInto(const QDir &dir, const QString &source, const QString &fixedName)
{
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return TV_TEXT("nothing to install for %1").arg(fixedName);
    const QString target = dir.filePath(fixedName);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // as well; otherwise such a link would be left in place here.
    const QFileInfo existing(target);
    if (existing.isSymLink() || existing.exists()) {
        if (existing.isDir() && !existing.isSymLink())
            return QStringLiteral("%1 is a folder").arg(fixedName);
        if (!QFile::remove(target))
            return TV_TEXT("cannot replace %1").arg(fixedName);
    }
    const QString temp = target + QStringLiteral(".part");
    // QFile::copy refuses to write over an existing file, so a .part left by an interrupted run
    // has to go first.
    QFile::remove(temp);
    if (!QFile::copy(source, temp))
        return TV_TEXT("cannot copy %1").arg(fixedName);
    // QFile::copy carries over the source's permissions; the installed file is set to 0755
    // instead.
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                    | QFile::ReadOther | QFile::ExeOther);
    // QFile::rename doesn't overwrite either, which is why the old target was removed above.
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return TV_TEXT("cannot place %1").arg(fixedName);
    }
    return {};
}

// One argument of a desktop entry's Exec key: quoted, with the characters the format
// reserves escaped, then escaped again as the key's string value.
QString desktopExecArgument(const QString &path)
{
    // For example /opt/a$b becomes "/opt/a\$b" after the loop and "/opt/a\\$b" at the end; a
    // backslash in the path ends up as four.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // A single % would start a field code such as %u, so 100% is written as 100%%.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    // Must come after the loop, so that the backslashes added there are doubled too.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return quoted;
}

// Does for bytes in memory what copyInto does for a file, but without the execute permissions.
QString writeFileReplacing(const QString &target, const QByteArray &content)
{
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink())
        return QStringLiteral("%1 is a folder").arg(existing.fileName());
    // A link where the file goes is replaced, never followed.
    if ((existing.isSymLink() || existing.exists()) && !QFile::remove(target))
        return TV_TEXT("cannot replace %1").arg(existing.fileName());
    QFile file(target + QStringLiteral(".part"));
    file.remove();
    // NewOnly fails if the name exists, hence the removal above. A short write or a failed flush
    // is caught here, before the rename, so a file known to be incomplete doesn't get the final
    // name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)
        || file.write(content) != content.size() || !file.flush()) {
        file.remove();
        return TV_TEXT("cannot write %1").arg(existing.fileName());
    }
    file.close();
    if (!QFile::rename(file.fileName(), target)) {
        file.remove();
        return TV_TEXT("cannot place %1").arg(existing.fileName());
    }
    return {};
}

} // namespace

// arg() replaces only numbered markers, so %u stays in the text for the launcher, which puts the
// link there.
QByteArray desktopEntry(const QString &program)
{
    // The same entry as the packaged one, pointing at the installed program: the link
    // scheme's handler, so links from a browser reach the program.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Tessavon\n"
                                        "Comment=Remote desktop\n"
                                        "Exec=%1 %u\n"
                                        "Icon=tessavon\n"
                                        "Terminal=false\n"
                                        "Categories=Network;RemoteAccess;\n"
                                        "MimeType=x-scheme-handler/tessavon;\n"
                                        "StartupWMClass=tessavon-desktop\n")
                             .arg(desktopExecArgument(program));
    return text.toUtf8();
}

QString installInto(const QString &folder)
{
    const QString path = folder.trimmed();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return TV_TEXT("The installation folder must be an absolute path");
    // A newline in the path would end the Exec line of the desktop entry and start another one.
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control)
            return TV_TEXT("The installation folder must not contain control characters");
    }
    // Whole parts are compared: /opt/../x is refused, /opt/a..b is accepted. The root folder alone
    // leaves no parts and is refused here too.
    const QStringList parts = QDir::fromNativeSeparators(path).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return TV_TEXT("The installation folder must not contain \".\" or \"..\"");
    const QFileInfo info(path);
    if (info.isSymLink())
        return TV_TEXT("The installation folder must not be a link");
    if (info.exists() && !info.isDir())
        return TV_TEXT("The installation path is a file");
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(path))
        return TV_TEXT("Cannot create the installation folder");
    const QDir dir(path);
    QString error = copyInto(dir, QCoreApplication::applicationFilePath(), QStringLiteral("tessavon-desktop"));
    if (error.isEmpty())
        error = copyInto(dir, coreLibraryFile(), QStringLiteral("libtessavon.so"));
    // The interface itself is a library beside the program (found through its $ORIGIN path).
    const QString ui = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtessavon_ui.so"));
    // Unlike the two files before it, a missing interface library is skipped and is not an error.
    if (error.isEmpty() && QFileInfo(ui).isFile())
        error = copyInto(dir, ui, QStringLiteral("libtessavon_ui.so"));
    // The desktop entry: in the chosen folder, and in the user's applications folder, where
    // the desktop looks for handlers of the link scheme. Nowhere else.
    const QByteArray entry = desktopEntry(dir.filePath(QStringLiteral("tessavon-desktop")));
    // The entry names the program's path in the chosen folder, not the one now running; the same
    // bytes go to both places.
    if (error.isEmpty())
        error = writeFileReplacing(dir.filePath(QStringLiteral("tessavon.desktop")), entry);
    const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // With no applications location the install still succeeds, with the entry in the chosen
    // folder alone.
    if (error.isEmpty() && !applications.isEmpty()) {
        if (!QDir().mkpath(applications))
            error = TV_TEXT("Cannot create the applications folder");
        else
            error = writeFileReplacing(QDir(applications).filePath(QStringLiteral("tessavon.desktop")), entry);
    }
    return error;
}

} // namespace tvcore::installer
