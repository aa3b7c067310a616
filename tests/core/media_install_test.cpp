/*
 * Drives the core through one bridge window and compares its answers, and for the installer the
 * files it leaves on disk, with fixed expectations. The window is created once and shared, so an
 * option set by one test is still there for the next; tests that change an option switch it back
 * or clear it. Asynchronous calls are waited for with QCoro::waitFor, and structured answers
 * arrive as JSON text that is parsed here. Order matters: the check that nothing is installed runs
 * before the test that installs, because Qt Test calls the slots in the order of their
 * declaration.
 */
#include "core_test_helpers.h"

#include <QStandardPaths>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// Codecs, privacy modes, sound devices, recordings, RDP sharing and the installation.
class MediaInstallTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestWindow> _main;
    // Dereferences _main, so it must not be used before initTestCase has created the window.
    TessavonImpl &core() { return _main->core(); }

    // Hidden and system entries are included so that a stray dot file or a dangling link also
    // shows up in a comparison. Sorting by name makes the result comparable with a literal list; a
    // missing folder gives an empty list.
    static QStringList entries(const QString &dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }

private slots:
    void initTestCase() { _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main")); }

    void noHardwareCodecsOrGpuTextures()
    {
        QVERIFY(!core().mainHasHwcodec());
        QVERIFY(!core().mainHasVram());
        QVERIFY(!core().mainHasGpuTextureRender());
        const QJsonObject decodings = QJsonDocument::fromJson(core().mainSupportedHwdecodings().toUtf8()).object();
        // A missing key would give an undefined value, which is not equal to false, so this also
        // proves that the key is present.
        QCOMPARE(decodings.value(QStringLiteral("h264")), QJsonValue(false));
        QCOMPARE(decodings.value(QStringLiteral("h265")), QJsonValue(false));
        QCoro::waitFor(core().mainCheckHwcodec());
    }

    void textureRenderingFollowsItsOption()
    {
        QVERIFY(!core().mainGetUseTextureRender());
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("Y")));
        QVERIFY(core().mainGetUseTextureRender());
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("use-texture-render"), QStringLiteral("N")));
        QVERIFY(!core().mainGetUseTextureRender());
        const int a = core().getNextTextureKey();
        const int b = core().getNextTextureKey();
        // Just the difference between two keys in a row is required, not their values or a step
        // between them.
        QCOMPARE_NE(a, b);
    }

    void twoPrivacyModesWithTheFirstAsDefault()
    {
        const QJsonArray impls = QJsonDocument::fromJson(core().mainSupportedPrivacyModeImpls().toUtf8()).array();
        QCOMPARE(impls.size(), 2);
        for (const QJsonValue &impl : impls) {
            QCOMPARE(impl.toArray().size(), 2);
            // The second element of a pair is a text key. If its English translation still ends in
            // "_tip", a raw key would be shown to the user.
            QVERIFY(!_main->bridge().translate(impl.toArray().at(1).toString(), QStringLiteral("en")).endsWith(QStringLiteral("_tip")));
        }
        QCOMPARE(core().mainDefaultPrivacyModeImpl(), impls.at(0).toArray().at(0).toString());
    }

    void soundInputsAndVoiceCallDevices()
    {
        QVERIFY(core().mainAudioSupportLoopback());
        QCOMPARE(QCoro::waitFor(core().mainGetSoundInputs()), (QStringList{"Built-in Microphone", "Headset Microphone"}));
        // The flag selects one of two separate settings: the headset is stored under true below,
        // and the value under false has to stay empty.
        QCOMPARE(QCoro::waitFor(core().getVoiceCallInputDevice(true)), QString());
        QCoro::waitFor(core().setVoiceCallInputDevice(true, QStringLiteral("Headset Microphone")));
        QCOMPARE(QCoro::waitFor(core().getVoiceCallInputDevice(true)), QStringLiteral("Headset Microphone"));
        QCOMPARE(QCoro::waitFor(core().getVoiceCallInputDevice(false)), QString());
        // Empty text clears the choice, which also restores the state for later tests.
        QCoro::waitFor(core().setVoiceCallInputDevice(true, QString()));
        QCOMPARE(QCoro::waitFor(core().getVoiceCallInputDevice(true)), QString());
    }

    void recordingDirectoryFollowsTheOption()
    {
        QVERIFY(core().mainVideoSaveDirectory(false).endsWith(QStringLiteral("/Tessavon")));
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("video-save-directory"), QStringLiteral("/tmp/recordings")));
        QCOMPARE(core().mainVideoSaveDirectory(false), QStringLiteral("/tmp/recordings"));
        // Clearing the option goes back to the built-in folder; the last check asks with the other
        // flag and requires just some path.
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("video-save-directory"), QString()));
        QVERIFY(!core().mainVideoSaveDirectory(true).isEmpty());
    }

    void wallpaperAndRdpSharing()
    {
        QVERIFY(QCoro::waitFor(core().mainSupportRemoveWallpaper()));
        QCoro::waitFor(core().mainTestWallpaper(5));
        QVERIFY(!core().mainIsShareRdp());
        QCoro::waitFor(core().mainSetShareRdp(true));
        QVERIFY(core().mainIsShareRdp());
        QCoro::waitFor(core().mainSetShareRdp(false));
        QVERIFY(!core().mainIsShareRdp());
        QVERIFY(core().mainHasFileClipboard());
    }

    void notInstalledAtFirst()
    {
        QVERIFY(!core().mainIsInstalled());
        QVERIFY(!core().mainIsInstalledLowerVersion());
        QVERIFY(QJsonDocument::fromJson(core().installInstallOptions().toUtf8()).isObject());
        QVERIFY(core().installInstallPath().endsWith(QStringLiteral("/Tessavon")));
        QVERIFY(!core().installShowRunWithoutInstall());
        // Only the program itself opens its install page; a test must not start anything.
        QVERIFY(!core().mainGotoInstall());
    }

    void installWritesOnlyIntoTheChosenFolder()
    {
        QTemporaryDir root;
        // The folder has the same last part as the default install path, so the comparison after
        // the install must use the full path to tell the two apart.
        const QString folder = root.filePath(QStringLiteral("Programs/Tessavon"));
        // A link placed where the program goes must be replaced, not followed.
        QDir().mkpath(folder);
        QFile outside(root.filePath(QStringLiteral("outside.txt")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("keep me");
        outside.close();
        QVERIFY(QFile::link(outside.fileName(), folder + QStringLiteral("/tessavon-desktop")));

        // The option text asks for a desktop icon and nothing else, which is why the options read
        // back below are "1" for DESKTOPSHORTCUTS and "0" for STARTMENUSHORTCUTS.
        QCoro::waitFor(core().installInstallMe(QStringLiteral(" desktopicon"), folder));
        // The exact list also catches leftovers such as a temporary file or a backup of the
        // replaced link.
        QCOMPARE(entries(folder), (QStringList{"libtessavon.so", "libtessavon_ui.so", "tessavon-desktop", "tessavon.desktop"}));
        QVERIFY(!QFileInfo(folder + QStringLiteral("/tessavon-desktop")).isSymLink());
        // The sort is case-sensitive, so "Programs" comes before "outside.txt".
        QCOMPARE(entries(root.path()), (QStringList{"Programs", "outside.txt"}));
        // The desktop entry makes the installed program the handler of the link scheme: in
        // the chosen folder and in the user's applications folder.
        const QString applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        for (const QString &entryPath : {folder + QStringLiteral("/tessavon.desktop"), applications + QStringLiteral("/tessavon.desktop")}) {
            QFile entry(entryPath);
            QVERIFY2(entry.open(QIODevice::ReadOnly), qPrintable(entryPath));
            const QString text = QString::fromUtf8(entry.readAll());
            QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
            // The line breaks on both sides make this match a whole line, not a part of a longer
            // one.
            QVERIFY(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/tessavon;\n")));
            // The quotes keep a folder with spaces as one argument. arg() fills in %1 and leaves
            // %u, the desktop entry's placeholder for the opened link, as it is.
            QVERIFY2(text.contains(QStringLiteral("\nExec=\"%1/tessavon-desktop\" %u\n").arg(folder)), qPrintable(text));
        }
        QVERIFY(outside.open(QIODevice::ReadOnly));
        QCOMPARE(outside.readAll(), QByteArray("keep me"));

        QVERIFY(core().mainIsInstalled());
        QVERIFY(!core().mainIsInstalledLowerVersion());
        QCOMPARE(core().installInstallPath(), folder);
        const QJsonObject options = QJsonDocument::fromJson(core().installInstallOptions().toUtf8()).object();
        QCOMPARE(options.value(QStringLiteral("STARTMENUSHORTCUTS")).toString(), QStringLiteral("0"));
        QCOMPARE(options.value(QStringLiteral("DESKTOPSHORTCUTS")).toString(), QStringLiteral("1"));
    }

    // The relative column is joined to a temporary folder, except in the "relative" row; kind
    // selects what is prepared on disk and which outcome is expected.
    void installRefusesPathsThatCouldLeadElsewhere_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent part") << "a/../b"
                                     << "plain";
        QTest::newRow("dot part") << "a/./b"
                                  << "plain";
        QTest::newRow("relative") << "relative/path"
                                  << "relative";
        QTest::newRow("a file") << "file.bin"
                                << "file";
        QTest::newRow("a link to a folder") << "link"
                                            << "link";
        QTest::newRow("shell characters stay a name") << "x; touch pwned"
                                                      << "shell";
        // A line break would end the desktop entry's Exec line and start a key of its own.
        QTest::newRow("control character") << "a\nExec=evil"
                                           << "plain";
    }
    void installRefusesPathsThatCouldLeadElsewhere()
    {
        QFETCH(QString, relative);
        QFETCH(QString, kind);
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        // filePath() joins the texts without cleaning them, so "a/../b" reaches the core with its
        // parent part intact.
        QString path = root.filePath(relative);
        if (kind == QLatin1String("relative")) {
            path = relative;
        } else if (kind == QLatin1String("file")) {
            QFile f(path);
            // Opening for writing creates the empty file, so the install target exists but is not
            // a folder.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), path));
        }
        // Taken after the file or link has been prepared, so that it counts as part of the state a
        // refusal must leave unchanged.
        const QStringList before = entries(root.path());
        const bool failed = failsWithBridgeError(core().installInstallMe(QString(), path));
        if (kind == QLatin1String("shell")) {
            // Not refused: the text is one folder name; nothing runs it.
            QVERIFY(!failed);
            QCOMPARE(entries(root.path()), QStringList{relative});
            // A shell would have split the name at the semicolon and run "touch pwned" in the
            // current folder.
            QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
            return;
        }
        QVERIFY(failed);
        QCOMPARE(entries(root.path()), before);
        // This matters for the link row: an install that followed the link would have put its
        // files here.
        QCOMPARE(entries(elsewhere.path()), QStringList());
    }
};

TESSAVON_TEST_MAIN(MediaInstallTest)
#include "media_install_test.moc"
