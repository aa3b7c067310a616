#include "support/crash_image.h"
#include "support/file_scenario.h"
#include "support/printable.h"
#include "support/test_support.h"

#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/files/file_model.h"
#include "models/session/session.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <random>

// Transfers stopped at generated moments: a few jobs of a few files each, both ways, some into
// files that are already there (a question), stopped at the n-th of their steps that leave
// something on disk, while running, paused after a restore or asked a question, by a crash
// (what the files hold at that moment, the program gone) or by the end of their session. At
// every stop each file under its final name is whole, the user's own, or below the destination
// of a kept job, which the next session offers and Resume finishes byte for byte.
//
// The seeds: TESSAVON_KILL_SEEDS (numbers apart by commas), else a few fixed ones; a failure
// names its seed and case, which its row's name also holds.
namespace killcases {

constexpr int kCasesPerSeed = 3;
constexpr int kMaxKillPoint = 24;

QByteArray bytesOf(qsizetype size, quint32 salt)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = salt * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    return out;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString dataPath(const QString &name)
{
    return qEnvironmentVariable("TESSAVON_DATA_DIR") + QLatin1Char('/') + name;
}

QJsonArray keptJobs(const char *peer)
{
    QFile f(dataPath(QStringLiteral("file_transfer_last_jobs.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String(peer)).toArray();
}

struct FileSpec {
    QString rel; // below the job's entry ("" for a single file)
    QByteArray bytes;
    std::optional<QByteArray> there; // what the destination holds before the job (a question)
};

struct JobSpec {
    bool receive = false;
    QString name; // the sent entry
    bool folder = false;
    QList<FileSpec> files;
};

struct Case {
    QList<JobSpec> jobs;
    QList<int> killPoints; // one per stopping round
    QList<bool> crashes;   // per round: a crash, else the end of the session
    QString describe() const
    {
        QStringList parts;
        for (const JobSpec &j : jobs) {
            QStringList files;
            for (const FileSpec &f : j.files)
                files << QStringLiteral("%1:%2%3").arg(f.rel.isEmpty() ? QStringLiteral("-") : f.rel).arg(f.bytes.size()).arg(f.there ? "*" : "");
            parts << QStringLiteral("%1 %2 [%3]").arg(j.receive ? "receive" : "send", j.name, files.join(QLatin1Char(' ')));
        }
        QStringList rounds;
        for (int r = 0; r < killPoints.size(); ++r)
            rounds << QStringLiteral("%1 at %2").arg(crashes[r] ? "crash" : "close").arg(killPoints[r]);
        return parts.join(QStringLiteral("; ")) + QStringLiteral(" | ") + rounds.join(QStringLiteral(", "));
    }
};

Case generate(quint32 seed, int index)
{
    std::mt19937 rng(seed * 7919u + quint32(index));
    auto pick = [&rng](int n) { return int(rng() % quint32(n)); };
    static const qsizetype sizes[] = {0, 1, 70000, 3 * 1024 * 1024 + 17, 9 * 1024 * 1024};
    Case c;
    const int jobs = 1 + pick(3);
    for (int j = 0; j < jobs; ++j) {
        JobSpec job;
        job.receive = pick(2) == 0;
        job.folder = pick(3) != 0;
        job.name = QStringLiteral("job%1").arg(j) + (job.folder ? QString() : QStringLiteral(".bin"));
        const int files = job.folder ? 1 + pick(3) : 1;
        for (int f = 0; f < files; ++f) {
            FileSpec spec;
            spec.rel = job.folder ? QStringLiteral("f%1.bin").arg(f) : QString();
            spec.bytes = bytesOf(sizes[pick(5)], seed + quint32(index * 100 + j * 10 + f));
            if (pick(4) == 0)
                spec.there = QByteArray("the user's own file");
            job.files << spec;
        }
        c.jobs << job;
    }
    const int rounds = 1 + pick(2);
    for (int r = 0; r < rounds; ++r) {
        c.killPoints << 1 + pick(kMaxKillPoint);
        c.crashes << (pick(2) == 0);
    }
    return c;
}

QList<quint32> seeds()
{
    QList<quint32> out;
    for (const QString &s : qEnvironmentVariable("TESSAVON_KILL_SEEDS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << s.trimmed().toUInt();
    if (out.isEmpty())
        out = {11, 12, 13};
    return out;
}

} // namespace killcases

class FileTransferKillTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    QTemporaryDir localDir;

    static QString peerHome() { return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo"); }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    void stoppedAnywhereEveryFileIsWholeOrResumed_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("index");
        for (const quint32 seed : killcases::seeds())
            for (int i = 0; i < killcases::kCasesPerSeed; ++i)
                QTest::addRow("seed %u case %d", seed, i) << seed << i;
    }
    void stoppedAnywhereEveryFileIsWholeOrResumed()
    {
        QFETCH(quint32, seed);
        QFETCH(int, index);
        const killcases::Case c = killcases::generate(seed, index);
        const QString tag = QStringLiteral("kill-%1-%2").arg(seed).arg(index);
        const QString why = QStringLiteral("seed %1 case %2: %3").arg(seed).arg(index).arg(c.describe());
        // Each side's folder of the case: the sources in "out", the destinations in "in".
        const QString localCase = localDir.filePath(tag), peerCase = peerHome() + QLatin1Char('/') + tag;
        QFile::remove(killcases::dataPath(QStringLiteral("file_transfer_last_jobs.json")));
        QDir(killcases::dataPath(QStringLiteral("file_transfer_jobs"))).removeRecursively();
        auto sourceOf = [&](const killcases::JobSpec &j, const killcases::FileSpec &f) {
            return (j.receive ? peerCase : localCase) + QStringLiteral("/out/") + j.name + (f.rel.isEmpty() ? QString() : QLatin1Char('/') + f.rel);
        };
        auto destinationOf = [&](const killcases::JobSpec &j, const killcases::FileSpec &f) {
            return (j.receive ? localCase : peerCase) + QStringLiteral("/in/") + j.name + (f.rel.isEmpty() ? QString() : QLatin1Char('/') + f.rel);
        };
        // The destination of a job as its row names it (the peer's by the peer's paths).
        auto shownDestination = [&](const killcases::JobSpec &j) {
            return j.receive ? localCase + QStringLiteral("/in/") + j.name : QStringLiteral("/home/demo/") + tag + QStringLiteral("/in/") + j.name;
        };
        // A destination file as a question names it (the peer's by the peer's paths).
        auto askedPath = [&](const killcases::JobSpec &j, const killcases::FileSpec &f) {
            return j.receive ? destinationOf(j, f) : shownDestination(j) + (f.rel.isEmpty() ? QString() : QLatin1Char('/') + f.rel);
        };
        QStringList theirs; // the user's own files, shown as a question names them
        for (const QString &side : {localCase, peerCase})
            for (const char *folder : {"/in", "/out"})
                QDir().mkpath(side + QLatin1String(folder));
        for (const killcases::JobSpec &j : c.jobs) {
            QDir().mkpath((j.receive ? localCase : peerCase) + QStringLiteral("/in"));
            for (const killcases::FileSpec &f : j.files) {
                FileScenario::write(sourceOf(j, f), f.bytes);
                if (f.there) {
                    FileScenario::write(destinationOf(j, f), *f.there);
                    theirs << askedPath(j, f);
                }
            }
        }
        QStringList faults;

        // Waits until every job of the table is parked at the kill point or has ended, or one
        // is left asked a question while the others are: a question is answered "OK", or
        // left open (a stop while asked) when it is all that goes on.
        std::mt19937 rng(seed * 31u + quint32(index));
        auto runUntilStopped = [&](FileSession &s, int point, const QList<int> &ids) {
            const QString parked = QStringLiteral(" parked at kill point %1").arg(point);
            const auto going = [&] {
                const QString log = CoreTestApi::instance().log();
                int n = 0;
                for (const int id : ids) {
                    const int row = s.model->jobController()->getJob(id);
                    const JobState st = row < 0 ? JobState::done : s.model->jobController()->jobTable[row].state;
                    if (st != JobState::done && st != JobState::error && !log.contains(QStringLiteral("transfer %1").arg(id) + parked))
                        ++n;
                }
                return n;
            };
            for (;;) {
                if (!QTest::qWaitFor([&] { return going() == 0 || s.button(QStringLiteral("overwriteOk")); }, scaledTimeout(20000))) {
                    faults << QStringLiteral("the jobs neither stopped nor ended");
                    return;
                }
                QAbstractButton *ok = s.button(QStringLiteral("overwriteOk"));
                if (!ok || (going() == 1 && rng() % 3 == 0))
                    return;
                ok->click();
                if (!QTest::qWaitFor([&] { return s.button(QStringLiteral("overwriteOk")) != ok; }, scaledTimeout(5000)))
                    faults << QStringLiteral("a question answered stayed open");
            }
        };
        // Ends the session; a crash puts back what the disk held at the stop.
        auto stop = [&](std::unique_ptr<FileSession> &s, int point, bool crash, const QList<int> &ids) {
            std::optional<CrashImage> image;
            if (crash)
                image.emplace(QStringList{localCase, peerCase, killcases::dataPath(QStringLiteral("file_transfer_last_jobs.json")),
                                          killcases::dataPath(QStringLiteral("file_transfer_jobs"))});
            QList<int> going;
            for (const int id : ids) {
                const int row = s->model->jobController()->getJob(id);
                if (row >= 0 && s->model->jobController()->jobTable[row].state == JobState::inProgress)
                    going << id;
            }
            s.reset();
            CoreTestApi::instance().hold(QStringLiteral("transfer_kill_point_%1").arg(point), false);
            for (const int id : going) {
                const auto over = [id] {
                    const QString log = CoreTestApi::instance().log();
                    return log.contains(QStringLiteral("transfer %1 cut at file").arg(id)) || log.contains(QStringLiteral("transfer %1 ended").arg(id));
                };
                if (!QTest::qWaitFor(over, scaledTimeout(10000)))
                    faults << QStringLiteral("job %1 went on after the end of its session").arg(id);
            }
            if (image)
                image->restore();
        };
        // Every file under its final name is whole, the user's own, absent, or below the
        // destination of a kept job.
        auto checkStopped = [&](const QString &when) {
            const QJsonArray kept = killcases::keptJobs(FileScenario::kLinuxPeer);
            for (const killcases::JobSpec &j : c.jobs) {
                bool keptJob = false;
                for (const QJsonValue &v : kept) {
                    const QJsonObject k = v.toObject();
                    keptJob = keptJob || k.value(j.receive ? QStringLiteral("to") : QStringLiteral("remote")).toString() == shownDestination(j);
                }
                for (const killcases::FileSpec &f : j.files) {
                    const QString path = destinationOf(j, f);
                    if (!QFileInfo::exists(path) || keptJob)
                        continue;
                    const QByteArray now = killcases::contents(path);
                    if (now != f.bytes && (!f.there || now != *f.there))
                        faults << QStringLiteral("%1: %2 holds %3 of %4 bytes, in no kept job").arg(when, path).arg(now.size()).arg(f.bytes.size());
                }
            }
        };
        // A new session: the kept jobs come back paused, each destination with a cut file marked.
        auto restoredSession = [&](const QString &when) {
            auto s = std::make_unique<FileSession>(*window, FileScenario::kLinuxPeer);
            const qsizetype expected = killcases::keptJobs(FileScenario::kLinuxPeer).size();
            const bool came =
                QTest::qWaitFor([&] { return !s->remote()->directory().path.isEmpty() && s->model->jobController()->jobTable.size() >= expected; },
                                scaledTimeout(10000));
            if (!came || s->model->jobController()->jobTable.size() != expected)
                faults << QStringLiteral("%1: %2 rows for %3 kept jobs").arg(when).arg(s->model->jobController()->jobTable.size()).arg(expected);
            for (const killcases::JobSpec &j : c.jobs)
                for (const killcases::FileSpec &f : j.files) {
                    const QString path = destinationOf(j, f);
                    const QByteArray now = killcases::contents(path);
                    if (QFileInfo::exists(path) && now != f.bytes && (!f.there || now != *f.there) &&
                        !s->model->jobController()->isPartialDestination(shownDestination(j), j.receive))
                        faults << QStringLiteral("%1: %2 is cut and not marked partial").arg(when, path);
                }
            return s;
        };

        // The first round: the jobs start.
        auto s = std::make_unique<FileSession>(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s->remote()->directory().path.isEmpty(), 10000);
        awaitTask(s->remote()->openDirectory(QStringLiteral("/home/demo/") + tag + QStringLiteral("/out")));
        awaitTask(s->local()->openDirectory(localCase + QStringLiteral("/out")));
        QTRY_VERIFY_WITH_TIMEOUT(s->remote()->directory().path.endsWith(tag + QStringLiteral("/out")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s->local()->directory().path.endsWith(tag + QStringLiteral("/out")), 10000);
        const QString remoteIn = QStringLiteral("/home/demo/") + tag + QStringLiteral("/in");
        const QString localIn = localCase + QStringLiteral("/in");
        CoreTestApi::instance().hold(QStringLiteral("transfer_kill_point_%1").arg(c.killPoints[0]), true);
        auto release = qScopeGuard([&c] {
            for (const int p : c.killPoints)
                CoreTestApi::instance().hold(QStringLiteral("transfer_kill_point_%1").arg(p), false);
        });
        QList<int> ids;
        for (const killcases::JobSpec &j : c.jobs) {
            FileController *from = j.receive ? s->remote() : s->local();
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, j.name).name.isEmpty(), 10000);
            DirectoryData into = (j.receive ? s->local() : s->remote())->directoryData();
            into.directory.path = j.receive ? localIn : remoteIn;
            const qsizetype rows = s->model->jobController()->jobTable.size();
            awaitTask(from->sendFiles({FileScenario::entryNamed(from, j.name)}, !j.receive, into));
            QCOMPARE(s->model->jobController()->jobTable.size(), rows + 1);
            ids << s->model->jobController()->jobTable.last().id;
        }
        for (int round = 0; round < c.killPoints.size(); ++round) {
            const QString when = QStringLiteral("stop %1").arg(round + 1);
            runUntilStopped(*s, c.killPoints[round], ids);
            stop(s, c.killPoints[round], c.crashes[round], ids);
            checkStopped(when);
            s = restoredSession(when);
            // The next round resumes some of them (all in the last): the others stay paused.
            ids.clear();
            const bool last = round + 1 == c.killPoints.size();
            if (!last)
                CoreTestApi::instance().hold(QStringLiteral("transfer_kill_point_%1").arg(c.killPoints[round + 1]), true);
            for (const JobProgress &p : QList<JobProgress>(s->model->jobController()->jobTable)) {
                if (p.state != JobState::paused || (!last && rng() % 3 == 0))
                    continue;
                s->model->jobController()->resumeJob(p.id);
                ids << p.id;
            }
        }
        // The end: every question is about a file of the user's, and every file arrives whole.
        const auto allEnded = [&] {
            for (const JobProgress &p : s->model->jobController()->jobTable)
                if (p.state == JobState::inProgress || p.state == JobState::none || p.state == JobState::paused)
                    return false;
            return true;
        };
        while (!allEnded()) {
            if (!QTest::qWaitFor([&] { return allEnded() || s->button(QStringLiteral("overwriteOk")); }, scaledTimeout(20000))) {
                faults << QStringLiteral("the resumed jobs did not end");
                break;
            }
            if (QAbstractButton *ok = s->button(QStringLiteral("overwriteOk"))) {
                if (std::none_of(theirs.cbegin(), theirs.cend(), [&s](const QString &p) { return s->showsText(p); })) {
                    QStringList asked;
                    for (const killcases::JobSpec &j : c.jobs)
                        for (const killcases::FileSpec &f : j.files)
                            if (s->showsText(askedPath(j, f)))
                                asked << askedPath(j, f);
                    faults << QStringLiteral("asked whether to overwrite %1, which the job wrote itself").arg(asked.join(QStringLiteral(", ")));
                }
                ok->click();
                if (!QTest::qWaitFor([&] { return !s->button(QStringLiteral("overwriteOk")); }, scaledTimeout(5000)))
                    faults << QStringLiteral("a question answered stayed open");
            }
        }
        for (const JobProgress &p : s->model->jobController()->jobTable)
            if (p.state != JobState::done)
                faults << QStringLiteral("%1 ended %2: %3").arg(p.jobName).arg(int(p.state)).arg(p.err);
        for (const killcases::JobSpec &j : c.jobs)
            for (const killcases::FileSpec &f : j.files) {
                const QByteArray now = killcases::contents(destinationOf(j, f));
                if (now != f.bytes)
                    faults << QStringLiteral("%1 holds %2 of %3 bytes at the end").arg(destinationOf(j, f)).arg(now.size()).arg(f.bytes.size());
            }
        s.reset();
        QVERIFY2(faults.isEmpty(), qPrintable(why + QStringLiteral("\n  ") + faults.join(QStringLiteral("\n  "))));
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferKillTest)
#include "file_transfer_kill_test.moc"
