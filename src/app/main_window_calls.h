#pragma once

#include "foundation/window_calls.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QObject>
#include <QScreen>

#include <qcoro/qcorotask.h>

// The screen as the main window describes it to other windows.
ScreenInfo screenInfoOf(const QScreen *screen);

// The main window's answers to its sub-windows' calls.
class MainWindowAnswers : public QObject, public MainWindowCalls {
    Q_OBJECT
public:
    explicit MainWindowAnswers(WindowContext &window);

    Task<void> rebuild() override;
    Task<void> mainWindowOnTop() override;
    Task<std::optional<ScreenInfo>> windowInfo() override;
    Task<QList<QRectF>> screenList() override;
    Task<void> windowShown(int windowId) override;
    Task<void> windowHidden(int windowId) override;
    Task<void> connectSession(SessionRequest request) override;
    Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId) override;
    Task<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount, std::optional<QRectF> screenRect) override;

private:
    WindowContext &_window;
};

// Makes the main window answer its sub-windows' calls, and installs the listener that ends the
// program once no window is active any more.
void installMainWindowCalls(WindowContext &window);
