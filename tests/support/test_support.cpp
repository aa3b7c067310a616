#include "support/test_support.h"
#include "app/layer_wiring.h"

#include "foundation/core_bridge.h"
#include "models/session/session_services.h"
#include "pages/page_services.h"
#include "support/recorded_dialogs.h"
#include "tessavon_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextDocument>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

void prepareTestEnvironment(const QString &scenarioPath)
{
    // Lives until the process ends: the core keeps its files here.
    static QTemporaryDir *dataDir = new QTemporaryDir;
    qputenv("TESSAVON_DATA_DIR", dataDir->path().toUtf8());
    if (!scenarioPath.isEmpty())
        qputenv("TESSAVON_SCENARIO", scenarioPath.toUtf8());
    // Calls made before the test first reads them are recorded too.
    qputenv("TESSAVON_TEST_RECORD_CALLS", "1");
    // Moves QStandardPaths' writable locations to test folders, so a run leaves the user's own
    // settings alone.
    QStandardPaths::setTestModeEnabled(true);
}

namespace {

// What the program shows, with each session's dialogs recorded on their way.
std::shared_ptr<const WindowServices> makeTestServices(TestToolbar toolbar)
{
    // A copy of the program's set, so the parts exchanged below change this set alone.
    auto set = std::make_shared<WindowServices>(*makeProgramServices());
    auto sessionServices = std::make_shared<SessionServices>(*set->part<SessionServices>());
    // The program's own dialog factory is captured by value before the part is replaced. Each
    // session still gets the dialogs it makes, wrapped in a RecordedDialogs that owns them.
    sessionServices->dialogs = [shown = set->part<SessionServices>()->dialogs](Session &session) -> std::unique_ptr<SessionDialogs> {
        return std::make_unique<RecordedDialogs>(shown(session));
    };
    set->setPart<SessionServices>(std::move(sessionServices));
    // A default-made PageServices takes the place of the program's, which leaves the toolbar out.
    if (toolbar == TestToolbar::none)
        set->setPart<PageServices>(std::make_shared<PageServices>());
    return set;
}

} // namespace

std::shared_ptr<const WindowServices> testServices(TestToolbar toolbar)
{
    // Each made once.
    static const std::shared_ptr<const WindowServices> plain = makeTestServices(TestToolbar::none);
    static const std::shared_ptr<const WindowServices> withToolbar = makeTestServices(TestToolbar::installed);
    return toolbar == TestToolbar::installed ? withToolbar : plain;
}

// The pointer types are taken from the declarations in tessavon_test.h, so a changed signature
// there changes the field with it. The functions are found at run time and not linked.
struct CoreTestApi::Fns {
    QLibrary library;
    decltype(&tessavon_test_post_global_event) postGlobalEvent = nullptr;
    decltype(&tessavon_test_end_global_streams) endGlobalStreams = nullptr;
    decltype(&tessavon_test_calls) calls = nullptr;
    decltype(&tessavon_test_clear_calls) clearCalls = nullptr;
    decltype(&tessavon_test_override) override = nullptr;
    decltype(&tessavon_test_hold) hold = nullptr;
    decltype(&tessavon_test_log) log = nullptr;
    decltype(&tessavon_test_reset) reset = nullptr;
    decltype(&tessavon_test_free) free = nullptr;
    decltype(&tessavon_test_record_calls) recordCalls = nullptr;
};

CoreTestApi &CoreTestApi::instance()
{
    static CoreTestApi api;
    return api;
}

CoreTestApi::CoreTestApi() : _fns(std::make_unique<Fns>())
{
    _fns->library.setFileName(CoreBridge::coreLibraryPath());
    if (!_fns->library.load())
        qFatal("cannot load the stand-in core: %s", qPrintable(_fns->library.errorString()));
// Casts to the field's own type. resolve() ends the process on a missing export, so after the
// constructor no pointer is null and the methods call them unchecked.
#define TV_RESOLVE(field, name) _fns->field = reinterpret_cast<decltype(_fns->field)>(resolve(name))
    TV_RESOLVE(postGlobalEvent, "tessavon_test_post_global_event");
    TV_RESOLVE(endGlobalStreams, "tessavon_test_end_global_streams");
    TV_RESOLVE(calls, "tessavon_test_calls");
    TV_RESOLVE(clearCalls, "tessavon_test_clear_calls");
    TV_RESOLVE(override, "tessavon_test_override");
    TV_RESOLVE(hold, "tessavon_test_hold");
    TV_RESOLVE(log, "tessavon_test_log");
    TV_RESOLVE(reset, "tessavon_test_reset");
    TV_RESOLVE(free, "tessavon_test_free");
    TV_RESOLVE(recordCalls, "tessavon_test_record_calls");
#undef TV_RESOLVE
    // The stand-in records calls only for a test that asks; using this interface is asking.
    _fns->recordCalls(1, 0);
}

void *CoreTestApi::resolve(const char *name)
{
    void *f = reinterpret_cast<void *>(_fns->library.resolve(name));
    if (!f)
        qFatal("the stand-in core has no test export %s", name);
    return f;
}

int CoreTestApi::postGlobalEvent(const QString &appType, const QString &json)
{
    return _fns->postGlobalEvent(appType.toUtf8().constData(), json.toUtf8().constData());
}

int CoreTestApi::endGlobalStreams(const QString &appType)
{
    return _fns->endGlobalStreams(appType.toUtf8().constData());
}

QJsonArray CoreTestApi::calls()
{
    // The text belongs to the library and goes back through its own free function, once the parsed
    // array holds a copy. Text that is not a JSON array gives an empty array.
    char *text = _fns->calls();
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    _fns->free(text);
    return array;
}

QList<QJsonObject> CoreTestApi::callsOf(const QString &op)
{
    QList<QJsonObject> result;
    for (const auto &c : calls())
        if (c.toObject().value(QStringLiteral("op")).toString() == op)
            result << c.toObject();
    return result;
}

QStringList CoreTestApi::callNames()
{
    QStringList names;
    for (const auto &c : calls())
        names << c.toObject().value(QStringLiteral("op")).toString();
    return names;
}

void CoreTestApi::clearCalls()
{
    _fns->clearCalls();
}
void CoreTestApi::override(const QString &op, const QString &rawJson, int times)
{
    _fns->override(op.toUtf8().constData(), rawJson.toUtf8().constData(), times);
}
void CoreTestApi::clearOverride(const QString &op)
{
    // Null in place of the JSON, with a count of zero, takes the override away.
    _fns->override(op.toUtf8().constData(), nullptr, 0);
}
void CoreTestApi::hold(const QString &op, bool on)
{
    _fns->hold(op.toUtf8().constData(), on ? 1 : 0);
}
QString CoreTestApi::log()
{
    char *text = _fns->log();
    const QString result = QString::fromUtf8(text);
    _fns->free(text);
    return result;
}
void CoreTestApi::reset()
{
    _fns->reset();
}
void CoreTestApi::recordCalls(bool on, int limit)
{
    _fns->recordCalls(on ? 1 : 0, limit);
}

namespace {
// Guards g_logLines, since Qt runs the handler on whichever thread logs.
QMutex g_logMutex;
QStringList g_logLines;
QtMessageHandler g_previous = nullptr;
int g_captures = 0;

// Keeps every message, but passes only warnings and worse on to the handler that was there before;
// debug and info lines stay out of the test's output. The lock covers the append alone and is
// released before that handler runs.
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines << message;
    }
    if (type != QtDebugMsg && type != QtInfoMsg && g_previous)
        g_previous(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    // Only the first of nested captures installs the handler. With two, the count goes 1, 2, 1, 0,
    // and the earlier handler returns at 0. Installing twice would make captureHandler its own
    // predecessor.
    if (g_captures++ == 0)
        g_previous = qInstallMessageHandler(captureHandler);
    // The list is shared, so a nested capture empties it for the outer one too.
    clear();
}

LogCapture::~LogCapture()
{
    if (--g_captures == 0)
        qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_logLines;
}

bool LogCapture::contains(const QString &text) const
{
    return count(text) > 0;
}

int LogCapture::count(const QString &text) const
{
    // Counts lines, not occurrences: a line holding the text twice adds one. The match is
    // case-sensitive, and lines() returns a copy, so the lock is not held during the search.
    int n = 0;
    for (const auto &line : lines())
        if (line.contains(text))
            ++n;
    return n;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_logMutex);
    g_logLines.clear();
}

std::unique_ptr<WindowContext> startedWindow(DesktopType type)
{
    auto window = std::make_unique<WindowContext>(testServices(), type);
    // awaitTask() and not QCoro::waitFor(), so an exception from init() reaches the test instead
    // of hanging it.
    awaitTask(window->coreBridge().init(QStringLiteral("main")));
    return window;
}

bool shotsWanted()
{
    const QByteArray value = qgetenv("TESSAVON_TEST_SHOTS");
    return !value.isEmpty() && value != "0";
}

QString saveShot(const QImage &image, const QString &name)
{
    if (!shotsWanted())
        return {};
    const QDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/../shots"));
    // Makes the folder itself with any missing parents, and succeeds if it exists.
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    QString file = name;
    // Each run of other characters becomes one hyphen: "Chat: page/2" is saved as
    // "Chat-page-2.png". A slash therefore cannot lead into another folder.
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("-"));
    const QString path = dir.absoluteFilePath(file + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}

QString saveShot(QWidget *widget, const QString &name)
{
    // Asked before grab(), so nothing is rendered when pictures are off.
    if (!widget || !shotsWanted())
        return {};
    return saveShot(widget->grab().toImage(), name);
}

QString tooltipShows(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    // The raw text keeps non-breaking spaces and separates paragraphs with U+2029, where
    // toPlainText() would give ordinary spaces and newlines. "<b>Save</b>" gives "Save".
    return doc.toRawText();
}
