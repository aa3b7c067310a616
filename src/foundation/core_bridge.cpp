#include "foundation/core_bridge.h"

#include "foundation/event_text.h"
#include "foundation/window_context.h"
#include "foundation/native/windows_build_number.h"
#include "tessavon_impl.h"
#include "tessavon_platform.h"
#include "tessavon_wire_exports.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QSysInfo>
#include <QUrl>
#include <resolv.h>
#include <stdexcept>
#include <utility>

namespace {
// The domain the system's resolver is set up with (its own domain, else the first one it
// searches), read as the toolkit's network library reads it, which every start no longer maps.
QString resolverDomainName()
{
    struct __res_state state {};
    res_ninit(&state);
    QString domain = QUrl::fromAce(QByteArray(state.defdname));
    if (domain.isEmpty() && state.dnsrch[0])
        domain = QUrl::fromAce(QByteArray(state.dnsrch[0]));
    res_nclose(&state);
    return domain;
}

} // namespace

QString CoreBridge::computerName()
{
    const QString host = QSysInfo::machineHostName();
    const QString domain = resolverDomainName();
    if (host.isEmpty())
        throw std::runtime_error("the computer has no name");
    return domain.isEmpty() || host.endsWith(u'.' + domain) ? host : host + u'.' + domain;
}

CoreBridge::CoreBridge(WindowContext &window, QObject *parent) : QObject(parent), _window(window) {}

CoreBridge::~CoreBridge()
{
    _globalEvents.cancel();
}

QString CoreBridge::coreLibraryPath()
{
    const QString fromEnv = qEnvironmentVariable("TESSAVON_CORE_LIB");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtessavon.so"));
}

QString CoreBridge::localeName()
{
    static const QString name = QLocale::system().name();
    return name;
}

TessavonImpl &CoreBridge::binding()
{
    if (!_binding)
        throw std::logic_error("the native core is not initialised in this window");
    return *_binding;
}

Task<void> CoreBridge::init(QString appType)
{
    _appType = appType;
    // Not guarded: a window without its core cannot do anything, its start-up decides.
    auto library = std::make_unique<QLibrary>(coreLibraryPath());
    if (!library->load())
        throw std::runtime_error(("cannot open the native core: " + library->errorString()).toStdString());
    _library = std::move(library);
    debugPrint(QStringLiteral("initializing the core bridge ") + appType);

    QPointer<CoreBridge> self(this);
    try {
        _sessionGetRgba = reinterpret_cast<SessionGetRgba>(_library->resolve("session_get_rgba"));
        if (!_sessionGetRgba)
            throw std::runtime_error("the native core has no export session_get_rgba");

        _documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (_documentsDir.isEmpty())
            debugPrint(QStringLiteral("Failed to get documents directory: no documents location"));

        if (_binding)
            throw std::logic_error("the bridge of this window exists already");
        QLibrary *lib = _library.get();
        auto wire = std::make_unique<TessavonWire>([lib](const char *name) { return reinterpret_cast<void *>(lib->resolve(name)); });
        _binding = std::make_unique<TessavonImpl>(std::make_unique<TessavonPlatform>(std::move(wire)), this);

        startListenEvent();

        QString name;
        try {
            _windowsBuildNumber = getWindowsTargetBuildNumber();
            name = computerName();
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("get windows device info failed: ") + QString::fromUtf8(e.what()));
            name = QStringLiteral("unknown");
        }
        debugPrint(QStringLiteral("_appType:%1,info1-id:%2,info2-name:%2,dir:%3").arg(appType, name, _documentsDir));

        TessavonImpl *impl = _binding.get();
        const QString documentsDir = _documentsDir;
        if (_window.desktopType() == DesktopType::cm)
            co_await impl->cmInit();
        if (!self)
            co_return;
        co_await whileAlive(self, impl->mainDeviceId(name));
        co_await whileAlive(self, impl->mainDeviceName(name));
        co_await whileAlive(self, impl->mainSetHomeDir(QString()));
        co_await impl->mainInit(documentsDir, QString());
    } catch (...) {
        debugPrint(QStringLiteral("initialize failed: ") + describeException(std::current_exception()));
    }
}

void CoreBridge::startListenEvent()
{
    QString type = _appType;
    if (type == QLatin1String("remote"))
        type += u',' + QString::number(_window.windowId().value_or(0));
    _globalEvents = _binding->startGlobalEventStream(type);
    _globalEvents.listen(this, [this](const QByteArray &text) { receiveGlobalItem(text); });
}

namespace {

// Events longer than this (in bytes of UTF-8) are decoded on a worker thread.
constexpr qsizetype kLongEventChars = 128 * 1024;

// An event text (UTF-8, as the core wrote it) as a map; an empty map, with the reason logged,
// when it is not a JSON object. A long event is mostly one long string (a list written as JSON
// text): it is read where it stands and its buffer becomes that string, as its UTF-8 bytes,
// instead of a document of it being made and copied out (the text is then emptied).
QVariantMap decodeEventText(QByteArray &text, QString *failure)
{
    if (text.size() > kLongEventChars)
        if (std::optional<QVariantMap> fields = takeUtf8TextFieldsMap(text))
            return std::move(*fields);
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // Bytes that are not UTF-8 read as the replacement character, as a text made of them.
        doc = QJsonDocument::fromJson(QString::fromUtf8(text).toUtf8(), &error);
    }
    if (!doc.isObject()) {
        *failure = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        return {};
    }
    return doc.object().toVariantMap();
}

// What a long event's step left of its long value as bytes becomes a text, as every handler
// reads event values.
void textsOfBytes(QVariantMap &event)
{
    for (auto it = event.begin(); it != event.end(); ++it)
        if (it->metaType() == QMetaType::fromType<QByteArray>())
            *it = QString::fromUtf8(it->toByteArray());
}

} // namespace

void CoreBridge::receiveGlobalItem(const QByteArray &text)
{
    if (!_decodingQueue && text.size() <= kLongEventChars) {
        QString failure;
        QByteArray copy = text;
        const QVariantMap event = decodeEventText(copy, &failure);
        if (!failure.isEmpty())
            debugPrint(QStringLiteral("json.decode fail(): ") + failure);
        else
            runDetached(handleGlobalItem(event, text.size()));
        return;
    }
    _queuedItems.push_back(text);
    if (!_decodingQueue)
        runDetached(decodeQueuedItems());
}

Task<void> CoreBridge::decodeQueuedItems()
{
    QPointer<CoreBridge> self(this);
    _decodingQueue = true;
    while (!_queuedItems.empty()) {
        QByteArray text = std::move(_queuedItems.front());
        _queuedItems.pop_front();
        const qsizetype bytes = text.size();
        std::pair<QVariantMap, QString> decoded;
        if (text.size() > kLongEventChars) {
            try {
                // The text moves to the worker, so that its buffer is free to become the long
                // value: once the delivery that brought it has let go of it (a shared text would
                // be copied).
                if (!text.isDetached())
                    co_await whileAlive(self, laterTurn());
                auto decoding = runInBackground([text = std::move(text), steps = _longEventSteps]() mutable {
                    QString failure;
                    QVariantMap event = decodeEventText(text, &failure);
                    if (const LongEventStep step = steps.value(event.value(QStringLiteral("name")).toString()))
                        step(event);
                    textsOfBytes(event);
                    return std::pair{std::move(event), failure};
                });
                decoded = co_await whileAlive(self, std::move(decoding));
            } catch (...) {
                decoded.second = describeException(std::current_exception());
            }
        } else {
            decoded.first = decodeEventText(text, &decoded.second);
        }
        if (!decoded.second.isEmpty())
            debugPrint(QStringLiteral("json.decode fail(): ") + decoded.second);
        else
            runDetached(handleGlobalItem(decoded.first, bytes)); // its handlers run as they would have at once
    }
    _decodingQueue = false;
}

Task<void> CoreBridge::handleGlobalItem(QVariantMap event, qsizetype bytes)
{
    QPointer<CoreBridge> self(this);
    try {
        const bool handled = co_await whileAlive(self, tryHandle(event));
        if (handled)
            co_return;
        // Behind the held events while they wait for their turn.
        if (!_eventCallback || !_heldEvents.empty()) {
            holdEvent(std::move(event), bytes);
            co_return;
        }
        if (Handler fallback = _eventCallback)
            co_await fallback(event);
    } catch (...) {
        debugPrint(QStringLiteral("json.decode fail(): ") + describeException(std::current_exception()));
    }
}

void CoreBridge::holdEvent(QVariantMap event, qsizetype bytes)
{
    if (qsizetype(_heldEvents.size()) >= kHeldEventsMost || _heldBytes + bytes > kHeldBytesMost) {
        ++_droppedEvents;
        return;
    }
    _heldBytes += bytes;
    _heldEvents.emplace_back(std::move(event), bytes);
}

void CoreBridge::handHeldEvents()
{
    _handingHeld = false;
    if (!_eventCallback)
        return;
    std::deque<std::pair<QVariantMap, qsizetype>> held;
    held.swap(_heldEvents);
    _heldBytes = 0;
    debugPrint(QStringLiteral("%1 events that came before the window listened handed to it%2")
                   .arg(held.size())
                   .arg(_droppedEvents > 0 ? QStringLiteral("; %1 more past the bound were dropped").arg(std::exchange(_droppedEvents, 0)) : QString()));
    // In their order; a handler registered meanwhile takes its events as it would have.
    for (auto &[event, bytes] : held)
        runDetached(handleGlobalItem(std::move(event), bytes));
}

bool CoreBridge::registerEventHandler(const QString &name, const QString &tag, Handler handler)
{
    debugPrint(QStringLiteral("registerEventHandler ") + name + u' ' + tag);
    for (auto &[eventName, registrations] : _eventHandlers) {
        if (eventName != name)
            continue;
        for (const auto &r : registrations)
            if (r.tag == tag)
                return false;
        registrations.push_back({tag, std::move(handler)});
        return true;
    }
    _eventHandlers.push_back({name, {{tag, std::move(handler)}}});
    return true;
}

Task<bool> CoreBridge::tryHandle(QVariantMap event)
{
    // A copy: handlers may register more handlers, or the window may go, while we await.
    std::vector<Handler> handlers;
    const QString name = event.value(QStringLiteral("name")).toString();
    for (const auto &[eventName, registrations] : _eventHandlers)
        if (eventName == name)
            for (const auto &r : registrations)
                handlers.push_back(r.handler);
    if (handlers.empty())
        co_return false;
    for (const auto &handler : handlers)
        co_await handler(event);
    co_return true;
}

void CoreBridge::setEventCallback(Handler handler)
{
    _eventCallback = std::move(handler);
    // On the next turn: the listener's window is still being built (its handlers, the builders
    // its events need).
    if (_eventCallback && (!_heldEvents.empty() || _droppedEvents > 0) && !std::exchange(_handingHeld, true))
        QTimer::singleShot(0, this, &CoreBridge::handHeldEvents);
}

void CoreBridge::setLongEventStep(const QString &name, LongEventStep step)
{
    _longEventSteps.insert(name, std::move(step));
}

QString CoreBridge::translate(const QString &name, const QString &locale)
{
    return binding().translate(name, locale);
}

uintptr_t CoreBridge::getRgbaSize(const QUuid &sessionId, int display)
{
    return binding().sessionGetRgbaSize(sessionId, uintptr_t(display));
}

std::optional<std::span<const uint8_t>> CoreBridge::getRgba(const QUuid &sessionId, int display, size_t size)
{
    if (!_sessionGetRgba)
        return std::nullopt;
    // The 36-character text form here, not the 16 bytes of the typed operations.
    const QByteArray id = sessionId.toString(QUuid::WithoutBraces).toUtf8();
    const uint8_t *pixels = _sessionGetRgba(id.constData(), display);
    if (!pixels)
        return std::nullopt;
    return std::span<const uint8_t>(pixels, size);
}

void CoreBridge::nextRgba(const QUuid &sessionId, int display)
{
    binding().sessionNextRgba(sessionId, uintptr_t(display));
}

void CoreBridge::registerPixelbufferTexture(const QUuid &sessionId, int display, uintptr_t pointer)
{
    binding().sessionRegisterPixelbufferTexture(sessionId, uintptr_t(display), pointer);
}

CoreBridge &WindowContext::coreBridge()
{
    if (!_coreBridge)
        _coreBridge = new CoreBridge(*this, this);
    return *_coreBridge;
}
