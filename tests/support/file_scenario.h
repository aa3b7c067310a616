/*
 * Builds simulated peers on disk and drives a file-transfer session to one of them. prepare()
 * makes the peers' home folders, writes a JSON scenario that ties peer IDs to those folders, and
 * passes its path to the test environment. A test then opens a FileSession by peer ID, acts
 * through its controllers and dialogs, and checks the disk with snapshot(). The temporary
 * directory is shared by the whole process, so files left by one test are still there for the
 * next.
 */
#pragma once

// A scenario for the file-transfer and port-forward tests: a Linux peer and a Windows peer
// whose file systems are folders of a temporary directory, and a slow peer whose link lets a
// transfer be cut while it runs. Written before the core loads.

#include "foundation/overlay_dialog_manager.h"
#include "foundation/overlay_key_state.h"
#include "foundation/window_context.h"
#include "pages/file_transfer_dialogs.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <optional>

struct FileScenario {
    static constexpr const char *kLinuxPeer = "700100200";
    static constexpr const char *kWindowsPeer = "700100201";
    static constexpr const char *kSlowPeer = "700100202";
    // Reports version 1.2.9, where the other peers report 1.3.9.
    static constexpr const char *kOldPeer = "700100203";
    // A Linux peer that asks for its password (kLockedPassword).
    static constexpr const char *kLockedPeer = "700100204";
    static constexpr const char *kLockedPassword = "pf-pass";

    static QTemporaryDir &dir()
    {
        // Created at the first call and kept until the process ends, when QTemporaryDir removes
        // the folder.
        static QTemporaryDir d;
        return d;
    }
    // The folder that stands for the peer's file system root: /home/demo on the slow peer is
    // peers/700100202/home/demo below dir().
    static QString peerRoot(const char *peer) { return dir().filePath(QStringLiteral("peers/") + QLatin1String(peer)); }

    // The entry of the folder a pane shows with this name (an empty one when there is none).
    static Entry entryNamed(const FileController *c, const QString &name)
    {
        // The name must match exactly, including case. The result is a copy, so it does not follow
        // later changes of the folder.
        for (const Entry &e : c->directory().entries)
            if (e.name == name)
                return e;
        return {};
    }

    // Writes the scenario and prepares the test environment with it.
    static void prepare()
    {
        QDir().mkpath(peerRoot(kLinuxPeer) + QStringLiteral("/home/demo"));
        // The scenario gives this peer's home as C:\Users\demo; the drive letter has no folder of
        // its own on disk.
        QDir().mkpath(peerRoot(kWindowsPeer) + QStringLiteral("/Users/demo"));
        QDir().mkpath(peerRoot(kSlowPeer) + QStringLiteral("/home/demo"));
        QDir().mkpath(peerRoot(kOldPeer) + QStringLiteral("/home/demo"));
        auto peer = [](const char *id, const char *platform, const char *version) {
            return QJsonObject{{"id", id}, {"platform", platform}, {"version", version}, {"hostname", QStringLiteral("host-") + id}};
        };
        // The slow peer gets 4 * 1024 * 1024 = 4194304 bytes per second, a rate at which a 20 MiB
        // file takes about five seconds. The locked peer is written out by hand because the helper
        // above takes no password; it has no entry among the file systems.
        const QJsonObject scenario{
            {"remote_peers", QJsonArray{peer(kLinuxPeer, "Linux", "1.3.9"), peer(kWindowsPeer, "Windows", "1.3.9"), peer(kSlowPeer, "Linux", "1.3.9"),
                                        peer(kOldPeer, "Linux", "1.2.9"),
                                        QJsonObject{{"id", kLockedPeer}, {"platform", "Linux"}, {"version", "1.3.9"}, {"password", kLockedPassword}}}},
            {"peer_file_systems",
             QJsonObject{{kLinuxPeer, QJsonObject{{"root", peerRoot(kLinuxPeer)}, {"home", "/home/demo"}}},
                         {kWindowsPeer, QJsonObject{{"root", peerRoot(kWindowsPeer)}, {"home", "C:\\Users\\demo"}}},
                         {kSlowPeer, QJsonObject{{"root", peerRoot(kSlowPeer)}, {"home", "/home/demo"}, {"bytes_per_sec", 4 * 1024 * 1024}}},
                         {kOldPeer, QJsonObject{{"root", peerRoot(kOldPeer)}, {"home", "/home/demo"}}}}}};
        const QString path = dir().filePath(QStringLiteral("scenario.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(scenario).toJson());
        // Closing flushes the text to disk before the path is handed on.
        f.close();
        prepareTestEnvironment(path);
    }

    static void write(const QString &path, const QByteArray &data)
    {
        // Missing parent folders are made first, since opening a file does not create them. An
        // existing file is replaced, not appended to.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
    }

    // Every file below a folder with its bytes, and every folder, by relative path.
    static QMap<QString, QByteArray> snapshot(const QString &root)
    {
        // A QMap is sorted by path, so two snapshots compare equal whatever order the directory
        // iterator returned.
        QMap<QString, QByteArray> out;
        // Without Hidden and System, dot files and broken symbolic links would be left out of the
        // comparison.
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QString rel = QDir(root).relativeFilePath(p);
            if (it.fileInfo().isDir()) {
                // The trailing slash tells a folder from an empty file: a folder "a" is stored as
                // "a/", an empty file "a" as "a", both with no bytes. It also makes empty folders
                // show up in a comparison.
                out.insert(rel + QLatin1Char('/'), QByteArray());
            } else {
                QFile f(p);
                f.open(QIODevice::ReadOnly);
                out.insert(rel, f.readAll());
            }
        }
        return out;
    }
};

// One file-transfer session to a peer of the scenario, with a widget for its dialogs.
struct FileSession {
    // The dialogs, the overlay and its key are all in place before start(), so a dialog raised
    // while connecting already has somewhere to appear.
    FileSession(WindowContext &window, const QString &peer)
    {
        session = std::make_unique<Session>(window);
        model = FileModel::of(session.get());
        model->setDialogs(std::make_unique<FileTransferDialogs>(window, session.get()));
        overlay.resize(800, 600);
        // Children of a hidden window do not count as visible, and button() and showsText() skip
        // what is not visible.
        overlay.show();
        key.mount(&overlay);
        session->dialogManager().setOverlayState(&key);
        SessionRequest a;
        a.id = peer;
        a.type = WindowType::FileTransfer;
        session->start(a);
    }
    ~FileSession()
    {
        // Waits for the close to finish while the overlay and key still exist. Members are
        // destroyed in reverse order, so both go before the session, whose dialog manager was
        // given a pointer to the key. The check allows for a test that has already released the
        // session.
        if (session)
            awaitTask(session->close(true));
    }
    FileController *local() const { return model->localController(); }
    FileController *remote() const { return model->remoteController(); }
    // The button of the open dialog with this object name or text.
    QAbstractButton *button(const QString &nameOrText)
    {
        // Searches all levels below the overlay. Hidden buttons are passed over, and of several
        // matches the first one found is returned.
        for (QAbstractButton *b : overlay.findChildren<QAbstractButton *>())
            if (b->isVisible() && (b->objectName() == nameOrText || b->text() == nameOrText))
                return b;
        return nullptr;
    }
    bool showsText(const QString &text)
    {
        // A part of the label's text is enough, unlike in button(), where the whole name or text
        // must match.
        for (QLabel *l : overlay.findChildren<QLabel *>())
            if (l->isVisible() && l->text().contains(text))
                return true;
        return false;
    }
    // The last job row once it has ended.
    std::optional<JobProgress> endedJob() const
    {
        const auto &table = model->jobController()->jobTable;
        // The empty check comes first because last() needs at least one row. Any state other than
        // inProgress and none counts as ended, so the caller still has to check how the job ended.
        // Only the newest row matters: once a second job is running, the result is empty even if
        // the first has finished.
        if (table.isEmpty() || table.last().state == JobState::inProgress || table.last().state == JobState::none)
            return std::nullopt;
        return table.last();
    }
    std::unique_ptr<Session> session;
    // Obtained from the session in the constructor and not deleted here.
    FileModel *model;
    QWidget overlay;
    OverlayKeyState key;
};

// Defines the entry point of a test program. prepare() runs first because the scenario must be
// written before the core loads, and the test class is constructed after QApplication so that its
// members may be widgets.
#define TESSAVON_FILE_TEST_MAIN(TestClass)                                                                                                           \
    TESSAVON_TEST_ENTRY(TestClass)                                                                                                                   \
    {                                                                                                                                                \
        FileScenario::prepare();                                                                                                                     \
        QApplication app(argc, argv);                                                                                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                                                     \
        TestClass tc;                                                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                                                        \
    }
