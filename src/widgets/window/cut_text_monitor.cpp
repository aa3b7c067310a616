/*
 * Logs the texts that cuttexts::find reports in the visible windows. A filter on the application
 * sees events that can change a layout and restarts a single-shot timer; when it runs out, look()
 * scans the windows, logs what the last scan didn't have and remembers the present set.
 * installIfWanted creates the monitor only when an environment variable asks for it.
 */
#include "widgets/window/cut_text_monitor.h"

#include "base/debug_log.h"
#include "widgets/window/cut_texts.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QWidget>

CutTextMonitor::CutTextMonitor(QObject *parent) : QObject(parent)
{
    _rest.setSingleShot(true);
    _rest.setInterval(kRestMs);
    connect(&_rest, &QTimer::timeout, this, [this] { look(); });
    qApp->installEventFilter(this);
}

CutTextMonitor::~CutTextMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool CutTextMonitor::wanted()
{
    // Unset, empty and "0" all mean off; any other value, even "false", turns it on.
    const QByteArray value = qgetenv("TESSAVON_CUT_TEXT_MONITOR");
    return !value.isEmpty() && value != "0";
}

CutTextMonitor *CutTextMonitor::installIfWanted()
{
    if (!wanted())
        return nullptr;
    debugPrint(QStringLiteral("cut text monitor: on"));
    return new CutTextMonitor(qApp);
}

QStringList CutTextMonitor::look()
{
    QSet<QString> now;
    QStringList logged;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized() || !window->isWindow() || window->windowType() == Qt::ToolTip)
            continue;
        for (const QString &cut : cuttexts::find(window)) {
            // The window title is part of the key, so the same text cut in two windows with
            // different titles is logged for both.
            const QString key = window->windowTitle() + QLatin1Char('\n') + cut;
            now.insert(key);
            if (_seen.contains(key))
                continue;
            const QString line = QStringLiteral("%1 (clock %2 ms) in window '%3' %4x%5: %6")
                                     .arg(QLatin1String(kCutMark))
                                     .arg(QDateTime::currentMSecsSinceEpoch())
                                     .arg(window->windowTitle())
                                     .arg(window->width())
                                     .arg(window->height())
                                     .arg(cut);
            debugPrint(line);
            logged << line;
        }
    }
    // Replaced, not merged: a cut that goes away and comes back is logged again.
    _seen = now;
    return logged;
}

bool CutTextMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::LanguageChange:
    case QEvent::FontChange:
    case QEvent::WindowStateChange:
        if (!watched->isWidgetType())
            break;
        // The wait is timed from the first event of a burst. Until kMostWaitMs has passed, each
        // event puts the scan off; after that the running timer is left to expire, so steady
        // events can't delay it forever.
        if (!_rest.isActive())
            _waiting.start();
        if (_waiting.elapsed() < kMostWaitMs)
            _rest.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
