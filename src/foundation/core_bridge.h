#pragma once

#include <QHash>
#include <QLibrary>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bridge_stream.h"
#include "base/task.h"

class TessavonImpl;
class WindowContext;

// The window's bridge object: opens the native core, builds the typed interface, runs the
// window's native start-up, owns the window's global event stream and hands each global
// event to the handlers registered for its name, or else to one fallback. It also gives the
// session model copy-free access to the pixels of a display's frame.
class CoreBridge : public QObject {
    Q_OBJECT
public:
    // A handler of global events: asynchronous, given the event as a map.
    using Handler = std::function<Task<void>(QVariantMap event)>;

    CoreBridge(WindowContext &window, QObject *parent = nullptr);
    ~CoreBridge() override;

    // The native start-up of the window (once, before any other use of the bridge). Throws
    // when the core library cannot be opened; every later failure is logged and ends the
    // start-up early.
    Task<void> init(QString appType);

    // The typed interface; throws std::logic_error before init built it.
    TessavonImpl &binding();
    bool hasBinding() const { return bool(_binding); }

    const QString &appType() const { return _appType; }
    const QString &documentsDir() const { return _documentsDir; }
    uint32_t windowsBuildNumber() const { return _windowsBuildNumber; }

    // Registers a handler for (name, tag); false when that pair exists (the first stays).
    bool registerEventHandler(const QString &name, const QString &tag, Handler handler);
    // Runs every handler registered for the event's "name", in registration order; true
    // when at least one ran. A handler's failure ends the walk and reaches the caller.
    Task<bool> tryHandle(QVariantMap event);
    // The fallback for events no handler takes; replaces any earlier one. The events no handler
    // took before the first fallback was set (the core speaks as soon as the stream is open,
    // the window's session object listens once its page is built) are held for it, up to a
    // bound, and handed to it in their order on the next turn, before any later event.
    void setEventCallback(Handler handler);
    // Work for a long event of this name, done on the worker thread that decoded it, before
    // the handlers see it: it may add to the event what takes long to make from it (a list
    // of thousands of peers decoded from its text). It must use nothing but the event. The
    // event's long text value is there as its UTF-8 bytes (a QByteArray): a step that reads
    // it replaces it; what is left of it as bytes is made a text after the step.
    using LongEventStep = std::function<void(QVariantMap &event)>;
    void setLongEventStep(const QString &name, LongEventStep step);

    QString translate(const QString &name, const QString &locale);

    // Frames: the byte size of a display's current frame (0: none), a view of its pixels
    // without copying (valid until nextRgba), and the release that lets the next one come.
    uintptr_t getRgbaSize(const QUuid &sessionId, int display);
    std::optional<std::span<const uint8_t>> getRgba(const QUuid &sessionId, int display, size_t size);
    void nextRgba(const QUuid &sessionId, int display);
    void registerPixelbufferTexture(const QUuid &sessionId, int display, uintptr_t pointer);

    // The core library file: TESSAVON_CORE_LIB, else libtessavon.so beside the program.
    static QString coreLibraryPath();
    // The operating system's locale name, as handed to translate.
    static QString localeName();
    // The computer's fully qualified DNS name (its host name where it has no domain), as
    // handed to the core.
    static QString computerName();

private:
    void startListenEvent();
    void receiveGlobalItem(const QByteArray &text);
    Task<void> decodeQueuedItems();
    Task<void> handleGlobalItem(QVariantMap event, qsizetype bytes);
    void holdEvent(QVariantMap event, qsizetype bytes);
    void handHeldEvents();

    WindowContext &_window;
    QString _appType;
    QString _documentsDir;
    uint32_t _windowsBuildNumber = 0;
    std::unique_ptr<QLibrary> _library;
    std::unique_ptr<TessavonImpl> _binding;
    BridgeStream<QByteArray> _globalEvents;
    using SessionGetRgba = const uint8_t *(*)(const char *, int32_t);
    SessionGetRgba _sessionGetRgba = nullptr;

    struct Registration {
        QString tag;
        Handler handler;
    };
    // name -> registrations in insertion order
    std::vector<std::pair<QString, std::vector<Registration>>> _eventHandlers;
    Handler _eventCallback;
    // Event texts waiting for a long one before them: a long event (a list of thousands of
    // peers) is decoded on a worker thread, and the events after it wait for it, so that the
    // handlers still see the events in the order the core sent them.
    std::deque<QByteArray> _queuedItems;
    bool _decodingQueue = false;
    QHash<QString, LongEventStep> _longEventSteps;
    // The events no handler took while no fallback listened, in their order, with the size of
    // their text; the events past the bound that were dropped.
    std::deque<std::pair<QVariantMap, qsizetype>> _heldEvents;
    qsizetype _heldBytes = 0;
    int _droppedEvents = 0;
    bool _handingHeld = false;
    static constexpr qsizetype kHeldEventsMost = 512;
    static constexpr qsizetype kHeldBytesMost = 4 * 1024 * 1024;
};
