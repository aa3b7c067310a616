#pragma once

// What a crash of the program would leave on disk at one moment: the bytes of every file below
// some folders, taken while nothing writes there, and put back after the program went on (a
// test cannot kill the process it runs in; what a killed process leaves is what its files hold
// at the kill).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <optional>

class CrashImage {
public:
    // Takes each of these files, and the files and folders below each of these folders (a
    // missing one is taken as missing).
    explicit CrashImage(const QStringList &roots)
    {
        for (const QString &root : roots) {
            Folder &f = _folders[root];
            f.exists = QFileInfo(root).isDir();
            if (QFileInfo(root).isFile()) {
                QFile file(root);
                file.open(QIODevice::ReadOnly);
                f.file = file.readAll();
            }
            if (!f.exists)
                continue;
            QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString p = it.next();
                const QString rel = QDir(root).relativeFilePath(p);
                if (it.fileInfo().isDir()) {
                    f.folders << rel;
                } else {
                    QFile file(p);
                    file.open(QIODevice::ReadOnly);
                    f.files.insert(rel, file.readAll());
                }
            }
        }
    }
    // Puts every folder back as it was taken: what was written since goes.
    void restore() const
    {
        for (auto it = _folders.cbegin(); it != _folders.cend(); ++it) {
            if (QFileInfo(it.key()).isDir())
                QDir(it.key()).removeRecursively();
            else
                QFile::remove(it.key());
            if (it->file) {
                QFile file(it.key());
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(*it->file);
            }
            if (!it->exists)
                continue;
            QDir().mkpath(it.key());
            for (const QString &rel : it->folders)
                QDir(it.key()).mkpath(rel);
            for (auto f = it->files.cbegin(); f != it->files.cend(); ++f) {
                QFile file(it.key() + QLatin1Char('/') + f.key());
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(f.value());
            }
        }
    }

private:
    struct Folder {
        bool exists = false;
        std::optional<QByteArray> file; // the root itself is a file
        QStringList folders;
        QMap<QString, QByteArray> files;
    };
    QMap<QString, Folder> _folders;
};
