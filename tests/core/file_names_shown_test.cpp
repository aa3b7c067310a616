#include "support/file_scenario.h"
#include "support/test_support.h"

#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "models/files/file_model.h"
#include "models/files/path_util.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>

// Names from the peer that only look like others are shown apart in every question, and an
// operation on a listed name that is not one entry of the peer's (a Windows name holding "\")
// is refused rather than done to another file.
class FileNamesShownTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;

    static QString linuxHome() { return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo"); }
    static QString windowsHome() { return FileScenario::peerRoot(FileScenario::kWindowsPeer) + QStringLiteral("/Users/demo"); }

    // The texts of the visible labels of the session's dialogs.
    static QStringList shownTexts(FileSession &s)
    {
        QStringList out;
        for (QLabel *l : s.overlay.findChildren<QLabel *>())
            if (l->isVisible())
                out << l->text();
        return out;
    }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    // The delete and overwrite questions show a name as the list does: a direction override, a
    // line separator, a zero-width space, a blank at the end and a backslash each show as
    // their codes (the delete question showed ".../evilexe.txt" for "evil\u202Etxt.exe").
    void theQuestionsShowANameAsTheListDoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("direction override") << QStringLiteral("evil\u202Etxt.exe") << QStringLiteral("evil\\u202Etxt.exe");
        QTest::newRow("line separator") << QStringLiteral("two\u2028lines.txt") << QStringLiteral("two\\u2028lines.txt");
        QTest::newRow("zero-width space") << QStringLiteral("zero\u200Bwidth.txt") << QStringLiteral("zero\\u200Bwidth.txt");
        QTest::newRow("blank at the end") << QStringLiteral("blank.txt ") << QStringLiteral("blank.txt\\x20");
        QTest::newRow("a spelled escape") << QStringLiteral("bad\\xff.txt") << QStringLiteral("bad\\\\xff.txt");
    }
    void theQuestionsShowANameAsTheListDoes()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QString folder = QStringLiteral("shown-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        FileScenario::write(linuxHome() + QStringLiteral("/") + folder + QStringLiteral("/") + name, "peer");
        QTemporaryDir local;
        FileScenario::write(local.filePath(name), "local");

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + folder));
        awaitTask(s.local()->openDirectory(local.path()));
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(s.remote(), name).name.isEmpty(), 10000);
        QCOMPARE(PathUtil::displayText(name), shown);

        // Overwrite: the local file of that name exists.
        runDetached(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), name)}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("overwriteSkip")), 10000);
        QVERIFY2(shownTexts(s).contains(local.path() + QStringLiteral("/") + shown), qPrintable(shownTexts(s).join(u'|')));
        s.button(QStringLiteral("overwriteSkip"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);

        // Delete on the peer.
        runDetached(s.remote()->removeAction({FileScenario::entryNamed(s.remote(), name)}, false));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("OK")), 10000);
        QVERIFY2(shownTexts(s).contains(QStringLiteral("/home/demo/") + folder + QStringLiteral("/") + shown), qPrintable(shownTexts(s).join(u'|')));
        s.button(QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!s.button(QStringLiteral("Cancel")));
    }

    // On a Windows peer "sub\inner.txt" listed in a folder is not one entry there: its rename
    // and opening it are refused with a message, and the real sub\inner.txt is not touched (the
    // rename renamed it).
    void aWindowsNameHoldingABackslashIsNotRenamedOrOpened()
    {
        FileScenario::write(windowsHome() + QStringLiteral("/ren/sub/inner.txt"), "the real one");
        FileScenario::write(windowsHome() + QStringLiteral("/ren/sub\\inner.txt"), "odd name");
        FileSession s(*window, FileScenario::kWindowsPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.remote()->openDirectory(QStringLiteral("C:\\Users\\demo\\ren")));
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(s.remote(), QStringLiteral("sub\\inner.txt")).name.isEmpty(), 10000);
        const Entry odd = FileScenario::entryNamed(s.remote(), QStringLiteral("sub\\inner.txt"));
        CoreTestApi::instance().clearCalls();
        runDetached(s.remote()->renameAction(odd, false));
        QTRY_VERIFY_WITH_TIMEOUT(s.showsText(QStringLiteral("sub\\\\inner.txt")), 10000);
        QVERIFY(!s.overlay.findChild<QWidget *>(QStringLiteral("renameField")));
        if (QAbstractButton *ok = s.button(QStringLiteral("OK")))
            ok->click();
        QTRY_VERIFY(!s.showsText(QStringLiteral("sub\\\\inner.txt")));
        // Opened as a folder (it is a file here, which does not matter: it is refused first).
        runDetached(s.remote()->openEntry(odd));
        QTRY_VERIFY_WITH_TIMEOUT(s.showsText(QStringLiteral("sub\\\\inner.txt")), 10000);
        if (QAbstractButton *ok = s.button(QStringLiteral("OK")))
            ok->click();
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("session_rename_file")).isEmpty());
        for (const QJsonObject &call : CoreTestApi::instance().callsOf(QStringLiteral("session_read_remote_dir")))
            QVERIFY2(!call.value("args").toObject().value("path").toString().contains(QStringLiteral("inner")),
                     qPrintable(call.value("args").toObject().value("path").toString()));
        QCOMPARE(FileScenario::snapshot(windowsHome() + QStringLiteral("/ren")),
                 (QMap<QString, QByteArray>{{"sub/", {}}, {"sub/inner.txt", "the real one"}, {"sub\\inner.txt", "odd name"}}));
        QCOMPARE(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo\\ren"));
    }
};

TESSAVON_FILE_TEST_MAIN(FileNamesShownTest)
#include "file_names_shown_test.moc"
