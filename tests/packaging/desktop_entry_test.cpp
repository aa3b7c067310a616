// The desktop entry the install step writes: its Exec line, read back the way desktop
// environments read it, must start the installed program with the link as its argument,
// whatever characters the install path holds.
#include "support/test_support.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The value's own escapes (\s \n \t \r \\), then the arguments: quoted ones with their
// backslash escapes, "%%" a percent sign; std::nullopt for a line that is not well formed.
std::optional<QStringList> execArguments(const QString &value)
{
    QString line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            line += value[i];
            continue;
        }
        if (++i >= value.size())
            return std::nullopt;
        const QChar c = value[i];
        line += c == u's'    ? QChar(u' ')
                : c == u'n'  ? QChar(u'\n')
                : c == u't'  ? QChar(u'\t')
                : c == u'r'  ? QChar(u'\r')
                : c == u'\\' ? QChar(u'\\')
                             : QChar();
        if (line.back().isNull())
            return std::nullopt;
    }
    QStringList args;
    qsizetype i = 0;
    while (i < line.size()) {
        if (line[i] == u' ') {
            ++i;
            continue;
        }
        QString arg;
        if (line[i] == u'"') {
            for (++i;; ++i) {
                if (i >= line.size())
                    return std::nullopt; // unterminated quote
                if (line[i] == u'"')
                    break;
                if (line[i] == u'\\') {
                    if (i + 1 >= line.size() || !QStringLiteral("\"`$\\").contains(line[i + 1]))
                        return std::nullopt;
                    ++i;
                } else if (QStringLiteral("`$").contains(line[i])) {
                    return std::nullopt; // reserved characters must be escaped inside quotes
                }
                arg += line[i];
            }
            ++i;
            if (i < line.size() && line[i] != u' ')
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != u' ') {
                if (QStringLiteral("\"'\\><~|&;$*?#()`").contains(line[i]))
                    return std::nullopt; // reserved characters need quoting
                arg += line[i++];
            }
        }
        // Field codes: "%%" is a percent sign; any other "%x" is a field code.
        QString expanded;
        for (qsizetype k = 0; k < arg.size(); ++k) {
            if (arg[k] == u'%' && k + 1 < arg.size() && arg[k + 1] == u'%') {
                expanded += u'%';
                ++k;
            } else if (arg[k] == u'%' && arg != QLatin1String("%u")) {
                return std::nullopt; // a field code inside a path
            } else {
                expanded += arg[k];
            }
        }
        args << expanded;
    }
    return args;
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT
private slots:
    // Fault: an install path with a double quote made the entry unloadable, one with "%u"
    // launched nothing: the path went into the Exec line unescaped.
    void theExecLineStartsTheProgramWithTheLink_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "/usr/lib/tessavon/tessavon-desktop";
        QTest::newRow("spaces") << "/opt/My Apps/tessavon-desktop";
        QTest::newRow("double quote") << "/opt/say \"hi\"/tessavon-desktop";
        QTest::newRow("field code") << "/opt/100%u/tessavon-desktop";
        QTest::newRow("dollar and backtick") << "/opt/$HOME`id`/tessavon-desktop";
        QTest::newRow("backslash") << "/opt/back\\slash/tessavon-desktop";
    }
    void theExecLineStartsTheProgramWithTheLink()
    {
        QFETCH(QString, program);
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        if (cmake.isEmpty())
            QSKIP("cmake is not installed");
        const QString script = QFINDTESTDATA("../../packaging/desktop_entry.cmake");
        const QString templ = QFINDTESTDATA("../../packaging/tessavon.desktop.in");
        QVERIFY(!script.isEmpty() && !templ.isEmpty());
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("tessavon.desktop"));
        QProcess run;
        run.start(cmake, {QStringLiteral("-DPROGRAM=") + program, QStringLiteral("-DTEMPLATE=") + templ, QStringLiteral("-DOUTPUT=") + output,
                          QStringLiteral("-P"), script});
        QVERIFY(run.waitForFinished(scaledTimeout(60000)));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString exec;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n'))
            if (line.startsWith(QLatin1String("Exec=")))
                exec = line.mid(5);
        QVERIFY(!exec.isEmpty());
        const std::optional<QStringList> args = execArguments(exec);
        QVERIFY2(args, qPrintable(exec));
        QCOMPARE(*args, (QStringList{program, QStringLiteral("%u")}));
    }

    // Covers an entry naming an icon that the install step never put anywhere.
    void theInstallPlacesTheIconTheEntryNames()
    {
        const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
        if (cmake.isEmpty())
            QSKIP("cmake is not installed");
        // The programs land in bin/ of the build folder, which holds the install script.
        const QString build = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
        QVERIFY2(QFile::exists(build + QStringLiteral("/cmake_install.cmake")), qPrintable(build));
        QTemporaryDir prefix;
        QProcess run;
        run.start(cmake, {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(run.waitForFinished(scaledTimeout(120000)));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());

        QFile entry(prefix.filePath(QStringLiteral("share/applications/tessavon.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QString icon;
        for (const QString &line : QString::fromUtf8(entry.readAll()).split(u'\n'))
            if (line.startsWith(QLatin1String("Icon=")))
                icon = line.mid(5);
        QVERIFY(!icon.isEmpty());
        const QDir themes(prefix.filePath(QStringLiteral("share/icons/hicolor")));
        QVERIFY2(QFile::exists(themes.filePath(QStringLiteral("scalable/apps/%1.svg").arg(icon))), qPrintable(icon));
        for (const char *size : {"16x16", "32x32", "256x256"}) {
            const QImage image(themes.filePath(QStringLiteral("%1/apps/%2.png").arg(QLatin1String(size), icon)));
            QVERIFY2(!image.isNull(), size);
            QCOMPARE(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()), QLatin1String(size));
        }
    }
};

TESSAVON_TEST_MAIN(DesktopEntryTest)
#include "desktop_entry_test.moc"
