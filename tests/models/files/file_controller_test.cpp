#include "support/test_support.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "models/files/file_dialogs.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "base/task.h"

#include <QJsonObject>
#include <deque>

namespace {

// The user, as the file model sees it: each question takes the next prepared answer (none
// left: unanswered) and is noted; a rename dialog tries the names of `tried` and then uses
// `chosen`.
struct FakeFileDialogs : FileDialogs {
    struct Log {
        QStringList asked;
        QStringList errors;
        QList<std::optional<QString>> problems;
        int waiting = 0;
        int dismissed = 0;
    };
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<std::deque<Answer>> answers = std::make_shared<std::deque<Answer>>();
    QStringList tried;
    QString chosen;

    Answer next()
    {
        if (answers->empty())
            return {};
        Answer a = answers->front();
        answers->pop_front();
        return a;
    }
    Task<Answer> askOverwrite(QString title, QString path, bool) override
    {
        log->asked << QStringLiteral("overwrite ") + title + QLatin1Char(' ') + path;
        co_return next();
    }
    Task<Answer> askRemove(QString title, QString content, bool showForAll, bool) override
    {
        log->asked << QStringLiteral("remove ") + title + QLatin1Char(' ') + content + (showForAll ? QStringLiteral(" [for all]") : QString());
        co_return next();
    }
    Task<void> askNewName(Entry entry, std::function<std::optional<QString>(const QString &)> problem, std::function<Task<void>(QString)> apply) override
    {
        log->asked << QStringLiteral("rename ") + entry.name;
        for (const QString &name : std::as_const(tried))
            log->problems << problem(name);
        if (!problem(chosen))
            co_await apply(chosen);
    }
    void showWaiting() override { ++log->waiting; }
    void dismissAll() override { ++log->dismissed; }
    void showError(QString text) override { log->errors << text; }
};

Entry fileEntry(const QString &folder, const QString &name, int type = 4)
{
    Entry e;
    e.entryType = type;
    e.name = name;
    e.path = folder + QLatin1Char('/') + name;
    return e;
}

} // namespace

// The pane controller and the overwrite questions with the dialogs replaced by a fake: what
// is asked, what the answers make the core do, and what the model checks before it asks.
class FileControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    std::unique_ptr<Session> session;
    FileModel *model = nullptr;
    FakeFileDialogs *dialogs = nullptr;

    FileController *pane() const { return model->remoteController(); }
    void showFolder(const QString &path, const QList<Entry> &entries)
    {
        FileDirectory d;
        d.path = path;
        d.entries = entries;
        pane()->setDirectoryForTest(d);
    }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }
    void init()
    {
        // A session object with no session started: the core acts on nothing, the calls are
        // recorded.
        session = std::make_unique<Session>(*window);
        model = FileModel::of(session.get());
        auto fake = std::make_unique<FakeFileDialogs>();
        dialogs = fake.get();
        model->setDialogs(std::move(fake));
        CoreTestApi::instance().clearCalls();
    }
    void cleanup()
    {
        dialogs = nullptr;
        model = nullptr;
        session.reset();
    }

    // A new name is checked against the names shown and the peer's rules before the core
    // renames; nothing is renamed for an unchanged name.
    void renameChecksTheNameThenRenames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("free name") << "new.txt"
                                   << "";
        QTest::newRow("unchanged") << "old.txt"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("taken") << "taken.txt"
                               << "Already exists";
        QTest::newRow("separator") << "a/b.txt"
                                   << "Invalid file name";
        QTest::newRow("parent") << ".."
                                << "Invalid file name";
    }
    void renameChecksTheNameThenRenames()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        const QString folder = QStringLiteral("/home/demo");
        const Entry old = fileEntry(folder, QStringLiteral("old.txt"));
        showFolder(folder, {old, fileEntry(folder, QStringLiteral("taken.txt"))});
        dialogs->tried = {name};
        dialogs->chosen = name;
        awaitTask(pane()->renameAction(old, false));
        QCOMPARE(dialogs->log->asked, QStringList{QStringLiteral("rename old.txt")});
        QCOMPARE(dialogs->log->problems.size(), 1);
        QCOMPARE(dialogs->log->problems.first().value_or(QString()), problem);
        const QList<QJsonObject> renames = CoreTestApi::instance().callsOf(QStringLiteral("session_rename_file"));
        const bool renamed = problem.isEmpty() && !name.isEmpty() && name != old.name;
        QCOMPARE(renames.size(), renamed ? 1 : 0);
        if (renamed) {
            const QJsonObject args = renames.first().value(QStringLiteral("args")).toObject();
            QCOMPARE(args.value(QStringLiteral("path")).toString(), old.path);
            QCOMPARE(args.value(QStringLiteral("newName")).toString(), name);
            QCOMPARE(args.value(QStringLiteral("isRemote")).toBool(), true);
        }
    }

    // A file is removed only on OK; a cancelled removal is ended in the job table, and a name
    // holding a separator is never asked about but named in an error.
    void removalAsksPerFileAndRefusesSeparators()
    {
        const QString folder = QStringLiteral("/home/demo");
        const Entry kept = fileEntry(folder, QStringLiteral("kept.txt"));
        const Entry odd = fileEntry(folder, QStringLiteral("sub/inner.txt"));
        showFolder(folder, {kept, odd});
        dialogs->answers->push_back(FileDialogs::Answer{false, false});
        awaitTask(pane()->removeAction({kept, odd}, false));
        QCOMPARE(dialogs->log->asked.size(), 1);
        QVERIFY2(dialogs->log->asked.first().startsWith(QStringLiteral("remove ")), qPrintable(dialogs->log->asked.first()));
        QVERIFY(dialogs->log->asked.first().endsWith(kept.path));
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_remove_file")).size(), 0);
        QCOMPARE(dialogs->log->errors.size(), 1);
        QVERIFY(dialogs->log->errors.first().contains(odd.name));
        JobController *jobs = model->jobController();
        QCOMPARE(jobs->jobTable.size(), 1);
    }

    // An overwrite question answered "for all conflicts" is passed to the core with its answer
    // and holds for the questions after it.
    void anOverwriteAnswerForAllHolds_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("overwrite") << true;
        QTest::newRow("skip") << false;
    }
    void anOverwriteAnswerForAllHolds()
    {
        QFETCH(bool, overwrite);
        dialogs->answers->push_back(FileDialogs::Answer{overwrite ? std::optional<bool>(true) : std::nullopt, true});
        const QJsonObject question{{"id", "7"}, {"file_num", "0"}, {"read_path", "/home/demo/a.txt"}, {"is_upload", "true"}, {"is_identical", "false"}};
        awaitTask(model->overrideFileConfirm(question, std::nullopt, false));
        QCOMPARE(dialogs->log->asked.size(), 1);
        QVERIFY(dialogs->log->asked.first().endsWith(QStringLiteral("/home/demo/a.txt")));
        const QList<QJsonObject> answers = CoreTestApi::instance().callsOf(QStringLiteral("session_set_confirm_override_file"));
        QCOMPARE(answers.size(), 1);
        const QJsonObject args = answers.first().value(QStringLiteral("args")).toObject();
        QCOMPARE(args.value(QStringLiteral("needOverride")).toBool(), overwrite);
        QCOMPARE(args.value(QStringLiteral("remember")).toBool(), true);
        QCOMPARE(model->evtLoop().skip, !overwrite);
        QCOMPARE(model->evtLoop().overrideConfirm, overwrite ? std::optional<bool>(true) : std::nullopt);
    }

    // Without dialogs (no window shows the model) nothing is asked and nothing is done.
    void withoutDialogsNothingIsAskedOrDone()
    {
        model->setDialogs(nullptr);
        dialogs = nullptr;
        const QString folder = QStringLiteral("/home/demo");
        const Entry e = fileEntry(folder, QStringLiteral("a.txt"));
        showFolder(folder, {e});
        awaitTask(pane()->renameAction(e, false));
        awaitTask(pane()->removeAction({e}, false));
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_rename_file")).size(), 0);
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_remove_file")).size(), 0);
    }
};

TESSAVON_TEST_MAIN(FileControllerTest)
#include "file_controller_test.moc"
