#include "foundation/window_frames.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/ordered_json.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "foundation/window_shell.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>

namespace {

const char *const kKeys[] = {"width", "height", "offsetWidth", "offsetHeight", "isMaximized", "isFullscreen"};

// The raw literal of every top-level member of a JSON object text (the last one wins for a
// repeated key). The text has already been checked to be a JSON object.
class TopLevelScanner {
public:
    explicit TopLevelScanner(const QString &text) : _s(text) {}

    std::map<QString, QString> members()
    {
        std::map<QString, QString> result;
        skipSpace();
        if (!eat(u'{'))
            return result;
        skipSpace();
        if (eat(u'}'))
            return result;
        while (_i < _s.size()) {
            skipSpace();
            const QString key = readString();
            skipSpace();
            eat(u':');
            skipSpace();
            const qsizetype start = _i;
            skipValue();
            result[key] = _s.mid(start, _i - start);
            skipSpace();
            if (!eat(u','))
                break;
        }
        return result;
    }

private:
    void skipSpace()
    {
        while (_i < _s.size() && (_s[_i] == u' ' || _s[_i] == u'\t' || _s[_i] == u'\n' || _s[_i] == u'\r'))
            ++_i;
    }
    bool eat(QChar c)
    {
        if (_i < _s.size() && _s[_i] == c) {
            ++_i;
            return true;
        }
        return false;
    }
    QString readString()
    {
        const qsizetype start = _i;
        skipString();
        // Decode escapes through the JSON reader itself.
        const QJsonDocument doc = QJsonDocument::fromJson(u'[' + _s.mid(start, _i - start).toUtf8() + u']');
        return doc.array().at(0).toString();
    }
    void skipString()
    {
        ++_i; // opening quote
        while (_i < _s.size() && _s[_i] != u'"') {
            if (_s[_i] == u'\\')
                ++_i;
            ++_i;
        }
        ++_i;
    }
    void skipValue()
    {
        if (_i >= _s.size())
            return;
        const QChar c = _s[_i];
        if (c == u'"') {
            skipString();
        } else if (c == u'{' || c == u'[') {
            int depth = 0;
            while (_i < _s.size()) {
                const QChar d = _s[_i];
                if (d == u'"') {
                    skipString();
                    continue;
                }
                if (d == u'{' || d == u'[')
                    ++depth;
                else if (d == u'}' || d == u']')
                    --depth;
                ++_i;
                if (depth == 0)
                    break;
            }
        } else {
            while (_i < _s.size() && _s[_i] != u',' && _s[_i] != u'}' && _s[_i] != u' ' && _s[_i] != u'\n' && _s[_i] != u'\t' && _s[_i] != u'\r')
                ++_i;
        }
    }

    const QString &_s;
    qsizetype _i = 0;
};

QString flagText(const std::optional<bool> &v)
{
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

QString numberText(const std::optional<double> &v)
{
    return v ? jsonDoubleText(*v) : QStringLiteral("null");
}

QString describe(const LastWindowPosition &p)
{
    return QStringLiteral("size: %1x%2, offset: (%3, %4), isMaximized: %5, isFullscreen: %6")
        .arg(numberText(p.width), numberText(p.height), numberText(p.offsetWidth), numberText(p.offsetHeight), flagText(p.isMaximized),
             flagText(p.isFullscreen));
}

void shift(LastWindowPosition &p, double by)
{
    if (p.offsetWidth)
        *p.offsetWidth += by;
    if (p.offsetHeight)
        *p.offsetHeight += by;
}

// The work area of a screen that a restored window is fitted to. A work area narrowed at the
// screen's right edge (the column the connection manager keeps free there) does not narrow it:
// the window keeps clear of the column only while it stands (WindowShell::setKeepsCaptionInWorkArea)
// and takes its own frame back once the column is gone.
QRect restoreAreaOf(const QScreen *screen)
{
    const QRect area = screen->availableGeometry();
    return QRect(area.topLeft(), QPoint(screen->geometry().right(), area.bottom()));
}

// The saves begun and not ended yet, and the loop that waits for the last of them to end.
int gRunningSaves = 0;
QPointer<QEventLoop> gSavesAwaited;

// Counts one save for as long as its coroutine runs (also when it ends with the program).
class SaveRunning {
public:
    SaveRunning() { ++gRunningSaves; }
    ~SaveRunning()
    {
        if (--gRunningSaves == 0 && gSavesAwaited)
            gSavesAwaited->quit();
    }
    SaveRunning(const SaveRunning &) = delete;
    SaveRunning &operator=(const SaveRunning &) = delete;
};

} // namespace

QString LastWindowPosition::toString() const
{
    return QStringLiteral("{\"width\":%1,\"height\":%2,\"offsetWidth\":%3,\"offsetHeight\":%4,\"isMaximized\":%5,\"isFullscreen\":%6}")
        .arg(numberText(width), numberText(height), numberText(offsetWidth), numberText(offsetHeight), flagText(isMaximized), flagText(isFullscreen));
}

QJsonObject LastWindowPosition::toJson() const
{
    auto number = [](const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
    auto flag = [](const std::optional<bool> &v) { return v ? QJsonValue(*v) : QJsonValue(); };
    return QJsonObject{{QStringLiteral("width"), number(width)},
                       {QStringLiteral("height"), number(height)},
                       {QStringLiteral("offsetWidth"), number(offsetWidth)},
                       {QStringLiteral("offsetHeight"), number(offsetHeight)},
                       {QStringLiteral("isMaximized"), flag(isMaximized)},
                       {QStringLiteral("isFullscreen"), flag(isFullscreen)}};
}

std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    auto reject = [&text](const QString &error) -> std::optional<LastWindowPosition> {
        debugPrint(QStringLiteral("Failed to load LastWindowPosition \"%1\": %2").arg(text, error));
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return reject(error.errorString());
    if (!doc.isObject())
        return reject(QStringLiteral("not a JSON object"));
    const QJsonObject object = doc.object();
    const std::map<QString, QString> literals = TopLevelScanner(text).members();

    LastWindowPosition p;
    std::optional<double> *numbers[] = {&p.width, &p.height, &p.offsetWidth, &p.offsetHeight};
    for (int i = 0; i < 4; ++i) {
        const QString key = QString::fromLatin1(kKeys[i]);
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            continue;
        const auto literal = literals.find(key);
        const bool isDouble = v.isDouble() && literal != literals.end() &&
                              (literal->second.contains(u'.') || literal->second.contains(u'e') || literal->second.contains(u'E'));
        if (!isDouble)
            return reject(QStringLiteral("\"%1\" is not a floating-point number").arg(key));
        *numbers[i] = v.toDouble();
    }
    std::optional<bool> *flags[] = {&p.isMaximized, &p.isFullscreen};
    for (int i = 0; i < 2; ++i) {
        const QString key = QString::fromLatin1(kKeys[4 + i]);
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isBool())
            return reject(QStringLiteral("\"%1\" is not a boolean").arg(key));
        *flags[i] = v.toBool();
    }
    return p;
}

QString windowFramePrefix(TessavonImpl &impl)
{
    if (impl.isIncomingOnly())
        return QStringLiteral("wm_incoming_");
    if (impl.isOutgoingOnly())
        return QStringLiteral("wm_outgoing_");
    return QStringLiteral("wm_");
}

QString windowFrameKey(TessavonImpl &impl, WindowType type)
{
    return windowFramePrefix(impl) + windowTypeName(type);
}

QSizeF adjustRestoreWindowSize(std::optional<double> width, std::optional<double> height)
{
    double w = width.value_or(1280.0);
    double h = height.value_or(720.0);
    if (w < 1)
        w = 1280.0;
    if (h < 1)
        h = 720.0;
    if (w > 6480)
        w = 1280.0;
    if (h > 6480)
        h = 720.0;
    return {w, h};
}

std::optional<QPointF> adjustRestoreWindowOffset(std::optional<double> x, std::optional<double> y, double width, const QList<QRectF> &visibleFrames)
{
    if (!x || !y)
        return std::nullopt;
    double left = 0, top = 0, right = 3840, bottom = 3840;
    if (!visibleFrames.isEmpty()) {
        left = top = std::numeric_limits<double>::max();
        right = bottom = std::numeric_limits<double>::lowest();
        for (const QRectF &f : visibleFrames) {
            left = std::min(left, f.left());
            top = std::min(top, f.top());
            right = std::max(right, f.left() + f.width());
            bottom = std::max(bottom, f.top() + f.height());
        }
    }
    if (*x + 10 > right || *y + 10 > bottom || *x + width - 10 < left || *y < top)
        return std::nullopt;
    return QPointF(*x, *y);
}

QList<QRectF> screenVisibleFrames()
{
    QList<QRectF> frames;
    for (QScreen *screen : QGuiApplication::screens())
        frames << QRectF(screen->availableGeometry());
    return frames;
}

QRect fitFrameToWorkAreas(const QRect &stored, const QSize &decorations, const QList<QRect> &workAreas)
{
    const QRect outer(stored.topLeft(), stored.size() + decorations);
    QRegion free;
    for (const QRect &area : workAreas)
        free += area;
    if (workAreas.isEmpty() || QRegion(outer).subtracted(free).isEmpty())
        return stored;
    const auto overlap = [&outer](const QRect &area) {
        const QRect common = area.intersected(outer);
        return qint64(common.width()) * common.height();
    };
    const auto distance = [&outer](const QRect &area) {
        const QPoint apart = area.center() - outer.center();
        return qint64(apart.x()) * apart.x() + qint64(apart.y()) * apart.y();
    };
    QRect area = workAreas.first();
    for (const QRect &other : workAreas) {
        const qint64 more = overlap(other) - overlap(area);
        if (more > 0 || (more == 0 && overlap(area) == 0 && distance(other) < distance(area)))
            area = other;
    }
    const QSize size =
        sizeShortOfFilling(stored.size().boundedTo(area.size() - decorations).expandedTo(QSize(1, 1)) + decorations, area.size()) - decorations;
    const QSize outerSize = size + decorations;
    const int x = std::clamp(stored.x(), area.left(), std::max(area.left(), area.right() + 1 - outerSize.width()));
    const int y = std::clamp(stored.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outerSize.height()));
    return QRect(QPoint(x, y), size);
}

QSize sizeShortOfFilling(const QSize &size, const QSize &area)
{
    return size == area && size.height() > 1 ? QSize(size.width(), size.height() - 1) : size;
}

QSize newWindowSizeOn(const QSize &wanted, const QScreen *screen, const QSize &frame)
{
    if (!screen)
        return wanted;
    const QSize bounded = wanted.boundedTo(QSize(screen->geometry().width(), screen->availableGeometry().height()) - frame);
    return sizeShortOfFilling(bounded + frame, screen->geometry().size()) - frame;
}

QPoint besideSourceWindow(const QRect &source, const QRect &own, const QRect &area)
{
    const int step = int(kNewWindowOffset);
    const QPoint apart = own.topLeft() - source.topLeft();
    if (std::abs(apart.x()) >= step || std::abs(apart.y()) >= step)
        return own.topLeft();
    QPoint to = source.topLeft() + QPoint(step, step);
    if (area.isValid()) {
        if (to.x() + own.width() > area.right() + 1)
            to.setX(source.left() - step);
        if (to.y() + own.height() > area.bottom() + 1)
            to.setY(source.top() - step);
        to.setX(std::max(to.x(), area.left()));
        to.setY(std::max(to.y(), area.top()));
    }
    return to;
}

void placeBesideSourceWindow(MultiWindowFacility *facility, int windowId, int sourceWindowId)
{
    WindowShell *own = facility ? facility->window(windowId) : nullptr;
    WindowShell *source = facility ? facility->window(sourceWindowId) : nullptr;
    if (!own || !source || own == source || !source->isVisible())
        return;
    QScreen *screen = source->screen() ? source->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QPoint to = besideSourceWindow(source->frame(), own->frame(), area);
    if (to != own->frame().topLeft())
        facility->setFrame(windowId, QRect(to, own->frame().size()));
}

Task<void> saveWindowPosition(WindowContext *window, WindowType type, std::optional<int> windowId)
{
    if (type != WindowType::Main && !windowId) {
        debugPrint(QStringLiteral("Error: windowId cannot be null when saving positions for sub window"));
        co_return;
    }
    const SaveRunning running;
    QPointer<WindowContext> guard(window);
    TessavonImpl &impl = window->coreBridge().binding();
    MultiWindowFacility *facility = window->facility();
    const bool isMain = type == WindowType::Main;
    const bool isOwnWindow = isMain || windowId == window->windowId();

    bool fullscreen = window->windowState().fullscreen.value();
    bool maximized = false;
    std::optional<QRect> current;
    try {
        if (isMain) {
            WindowShell *host = window->hostWindow();
            if (!host)
                co_return;
            maximized = impl.isIncomingOnly() ? false : host->isMaximized();
        } else {
            if (!facility)
                co_return;
            // A sub-window saved from another window (the main window closing it) has its own
            // fullscreen state, not the caller's.
            if (!isOwnWindow)
                fullscreen = facility->isFullscreen(*windowId);
            maximized = facility->isMaximized(*windowId);
        }
        // What the user gave the window: not a frame the program chose to keep it clear of
        // the connection manager, nor the maximised or full-screen one.
        current = isMain ? window->hostWindow()->userFrame() : facility->userFrame(*windowId);
    } catch (const std::exception &) {
        debugPrint(QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(windowId.value_or(0)));
        co_return;
    }
    const QString key = windowFrameKey(impl, type);
    LastWindowPosition record;
    if (!current) {
        // The frame is the program's (its default one, or a screen it put the window on for full
        // screen): it is never kept as the user's. The user's own maximise of a window at its
        // default frame is kept, with the frame the record holds already (none on a first
        // start: the window opens at its default frame again, maximised); and so is the way
        // back from it, while the record holds that state alone.
        const std::optional<LastWindowPosition> kept = LastWindowPosition::loadFromString(impl.getLocalUiOption(key));
        const bool stateAlone = kept && !kept->width && !kept->height && !kept->offsetWidth && !kept->offsetHeight;
        if (fullscreen || !(maximized || stateAlone)) {
            debugPrint(QStringLiteral("Frame of window %1 not saved: the program placed it, not the user").arg(windowId.value_or(0)));
            co_return;
        }
        if (kept) {
            record.width = kept->width;
            record.height = kept->height;
            record.offsetWidth = kept->offsetWidth;
            record.offsetHeight = kept->offsetHeight;
        }
    } else {
        record.width = current->width();
        record.height = current->height();
        record.offsetWidth = current->x();
        record.offsetHeight = current->y();
    }

    // Remote-desktop windows are cascaded by their id when restored from the shared record;
    // that record keeps the frame without the cascade, so that reopening the same window does
    // not move it one step further each time.
    const double cascade = (type == WindowType::RemoteDesktop && windowId && current) ? *windowId * kNewWindowOffset : 0.0;

    if (record.offsetWidth && record.offsetHeight &&
        (*record.offsetWidth < -10000 || *record.offsetWidth > 10000 || *record.offsetHeight < -10000 || *record.offsetHeight > 10000)) {
        debugPrint(QStringLiteral("Invalid position: (%1, %2), ignore saving position").arg(*record.offsetWidth).arg(*record.offsetHeight));
        co_return;
    }
    record.isMaximized = maximized;
    record.isFullscreen = fullscreen;
    debugPrint(QStringLiteral("Saving frame: %1: %2").arg(windowId.value_or(0)).arg(describe(record)));

    LastWindowPosition shared = record;
    shift(shared, -cascade);
    co_await whileAlive(guard, impl.setLocalUiOption(key, shared.toString()));

    if (type == WindowType::RemoteDesktop && windowId && facility) {
        QStringList peers;
        try {
            auto ask = [](RemoteWindowCalls &remote) { return remote.remoteList(); };
            peers = co_await whileAlive(guard, facility->call<RemoteWindowCalls>(*windowId, ask));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Failed to get the remote list of window %1: %2").arg(*windowId).arg(QString::fromUtf8(e.what())));
            co_return;
        }
        for (const QString &peerId : peers) {
            LastWindowPosition forPeer = record;
            if (!current) {
                // The state alone is the user's: each peer keeps the frame stored for it.
                if (const std::optional<LastWindowPosition> own = LastWindowPosition::loadFromString(impl.mainGetPeerUiOptionSync(peerId, key))) {
                    forPeer.width = own->width ? own->width : record.width;
                    forPeer.height = own->height ? own->height : record.height;
                    forPeer.offsetWidth = own->offsetWidth ? own->offsetWidth : record.offsetWidth;
                    forPeer.offsetHeight = own->offsetHeight ? own->offsetHeight : record.offsetHeight;
                }
            }
            impl.mainSetPeerUiOptionSync(peerId, key, forPeer.toString());
        }
    }
}

bool settleFrameSavesNow(std::chrono::milliseconds bound)
{
    if (gRunningSaves == 0)
        return true;
    debugPrint(QStringLiteral("frames: waiting for %1 save(s) before the end").arg(gRunningSaves));
    QEventLoop loop;
    gSavesAwaited = &loop;
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    gSavesAwaited = nullptr;
    if (gRunningSaves > 0) {
        debugPrint(QStringLiteral("frames: %1 save(s) still running after %2 ms; ending without them").arg(gRunningSaves).arg(bound.count()));
        return false;
    }
    return true;
}

Task<bool> restoreWindowPosition(WindowContext *window, WindowType type, std::optional<int> windowId, std::optional<QString> peerId,
                                 std::optional<int> display)
{
    TessavonImpl &impl = window->coreBridge().binding();
    if (!impl.mainGetEnv(QStringLiteral("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION")).isEmpty())
        co_return false;
    if (type != WindowType::Main && !windowId) {
        debugPrint(QStringLiteral("Error: windowId cannot be null when restoring positions for sub window"));
        co_return false;
    }
    const QString key = windowFrameKey(impl, type);
    QString text;
    bool perPeer = false;
    if (type == WindowType::RemoteDesktop && windowId && peerId) {
        text = impl.mainGetPeerUiOptionSync(*peerId, key);
        perPeer = !text.isEmpty();
    }
    if (!perPeer)
        text = impl.getLocalUiOption(key);
    std::optional<LastWindowPosition> lpos = LastWindowPosition::loadFromString(text);
    if (!lpos) {
        debugPrint(QStringLiteral("no window position saved, ignoring position restoration"));
        // The frame the window opens with is the program's: nothing is kept until the user
        // moves or resizes the window (a later start would take a frame the user never gave,
        // fitted to a screen of this moment, for the user's).
        WindowShell *shell = nullptr;
        if (type == WindowType::Main)
            shell = window->hostWindow();
        else if (MultiWindowFacility *facility = window->facility())
            shell = facility->window(*windowId);
        if (shell)
            shell->setFrameDefault();
        co_return false;
    }
    if (type == WindowType::RemoteDesktop) {
        if (!perPeer && windowId)
            shift(*lpos, *windowId * kNewWindowOffset);
        if (display)
            shift(*lpos, *display * kNewWindowOffset);
    }
    const QSizeF size = adjustRestoreWindowSize(lpos->width, lpos->height);
    const std::optional<QPointF> offset = adjustRestoreWindowOffset(lpos->offsetWidth, lpos->offsetHeight, size.width(), screenVisibleFrames());
    debugPrint(QStringLiteral("restore lpos: size: %1x%2, offset: %3, isMaximized: %4, isFullscreen: %5")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(offset ? QStringLiteral("(%1, %2)").arg(offset->x()).arg(offset->y()) : QStringLiteral("none"))
                   .arg(flagText(lpos->isMaximized), flagText(lpos->isFullscreen)));

    const QSize intSize = size.toSize();
    // The frame as the user left it, where the record holds a place (also one off the screens
    // there are now): the frame kept until the user moves or resizes the window.
    const std::optional<QRect> usersFrame = (lpos->offsetWidth && lpos->offsetHeight)
                                                ? std::optional(QRect(QPointF(*lpos->offsetWidth, *lpos->offsetHeight).toPoint(), intSize))
                                                : std::nullopt;
    // The stored frame on the screens there are now: fitted where it does not fit them (stored
    // at another scale, or on a monitor that is larger or gone). The stored frame stays the one
    // kept until the user moves or resizes the window.
    const auto fitted = [intSize, offset](WindowShell *shell) {
        QRect stored;
        QList<QRect> areas;
        if (offset) {
            stored = QRect(offset->toPoint(), intSize);
            for (QScreen *s : QGuiApplication::screens())
                areas << restoreAreaOf(s);
        } else if (QScreen *s = shell->screen() ? shell->screen() : QGuiApplication::primaryScreen()) {
            // Centred on its screen: only the size is to fit.
            stored = QRect(restoreAreaOf(s).topLeft(), intSize);
            areas << restoreAreaOf(s);
        } else {
            stored = QRect(shell->position(), intSize);
        }
        const QRect fit = fitFrameToWorkAreas(stored, shell->frameExtent(), areas);
        if (fit != stored)
            debugPrint(QStringLiteral("restore: %1x%2 at (%3, %4) fitted to the screen as %5x%6 at (%7, %8)")
                           .arg(stored.width())
                           .arg(stored.height())
                           .arg(stored.x())
                           .arg(stored.y())
                           .arg(fit.width())
                           .arg(fit.height())
                           .arg(fit.x())
                           .arg(fit.y()));
        return std::pair(fit, stored);
    };
    // A record of the state alone (the user maximised a window at its default frame): the frame
    // is the program's default again, not one of the user's.
    const bool stateAlone = !lpos->width && !lpos->height && !lpos->offsetWidth && !lpos->offsetHeight;
    const auto place = [offset, usersFrame, stateAlone, &fitted](WindowShell *shell) {
        if (stateAlone) {
            shell->setFrameDefault();
            return;
        }
        const auto [fit, stored] = fitted(shell);
        if (offset) {
            shell->setFrameFittedFrom(fit, stored);
            return;
        }
        shell->resize(fit.size());
        shell->centerOnScreen();
        const QPoint centred = shell->position();
        // Centred because its place is off the screens there are now (a monitor gone, another
        // scale): the user's place is still the one kept.
        shell->setFrameFittedFrom(QRect(centred, fit.size()), usersFrame.value_or(QRect(centred, stored.size())));
    };
    if (type == WindowType::Main) {
        WindowShell *host = window->hostWindow();
        if (!host)
            co_return false;
        const bool incoming = impl.isIncomingOnly();
        const bool outgoing = impl.isOutgoingOnly();
        if (!incoming || outgoing) {
            // Maximised: the stored frame is the one from before, and it comes back with the
            // normal state.
            place(host);
            if (lpos->isMaximized.value_or(false) && !incoming && !outgoing)
                host->maximize();
        } else if (offset) {
            host->moveTo(offset->toPoint());
        } else {
            host->centerOnScreen();
        }
        co_return true;
    }

    MultiWindowFacility *facility = window->facility();
    if (!facility)
        co_return false;
    const int id = *windowId;
    if (WindowShell *shell = facility->window(id))
        place(shell);
    QPointer<WindowContext> guard(window);
    QPointer<MultiWindowFacility> facilityGuard(facility);
    if (lpos->isFullscreen.value_or(false)) {
        QTimer::singleShot(300, window, [guard, facilityGuard, id] {
            if (!guard)
                return;
            if (guard->windowId() == id) {
                guard->windowState().setFullscreen(true);
            } else if (facilityGuard) {
                // Only a remote-desktop window goes full screen: another kind fails the call,
                // which is logged.
                auto call = [](QPointer<MultiWindowFacility> f, int to) -> Task<void> {
                    try {
                        auto ask = [](RemoteWindowCalls &remote) { return remote.setFullscreen(true); };
                        if (f)
                            co_await f->call<RemoteWindowCalls>(to, ask);
                    } catch (const std::exception &e) {
                        debugPrint(QStringLiteral("Failed to set fullscreen of window %1: %2").arg(to).arg(QString::fromUtf8(e.what())));
                    }
                };
                runDetached(call(facilityGuard, id));
            }
        });
    } else if (lpos->isMaximized.value_or(false)) {
        QTimer::singleShot(300, window, [facilityGuard, id] {
            if (facilityGuard)
                facilityGuard->maximize(id);
        });
    }
    co_return false;
}
