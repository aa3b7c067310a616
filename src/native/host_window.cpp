#include "native/host_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

HostWindow::HostWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

HostWindow::~HostWindow() = default;

void HostWindow::setContent(QWidget *content)
{
    if (_content == content)
        return;
    delete _content;
    _content = content;
    if (content)
        layout()->addWidget(content);
}

void HostWindow::requestClose()
{
    if (_preventClose)
        return;
    if (_inCloseEvent) {
        // Asked from the handling of this window's own close request (the last window
        // ending the program): the toolkit ignores a close nested in a close, so it runs
        // on the next turn, after the request was answered.
        QPointer<HostWindow> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->requestClose();
        });
        return;
    }
    _closing = true;
    close();
}

void HostWindow::setTitleBarVisible(bool visible)
{
    if (visible == _titleBarVisible)
        return;
    _titleBarVisible = visible;
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !visible);
    // Changing the flags hides a shown window; put it back as it was.
    if (wasVisible)
        show();
}

QRect HostWindow::frame() const
{
    return QRect(pos(), size());
}

void HostWindow::setFrame(const QRect &frame)
{
    if (isMaximized() || isFullScreen())
        showNormal();
    move(frame.topLeft());
    resize(frame.size());
}

void HostWindow::centerOnScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    const QRect outer = frameGeometry();
    // Not through QRect::center (one pixel short): a window as large as the area stays inside.
    move(area.x() + std::max(0, (area.width() - outer.width()) / 2), area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void HostWindow::moveToTopRightOfScreen()
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    // move() places the frame: count its decorations too.
    move(area.right() + 1 - frameGeometry().width(), area.top());
}

void HostWindow::unmaximizeWindow()
{
    if (isMaximized())
        showNormal();
}

void HostWindow::setFullscreen(bool on)
{
    if (on == isFullScreen())
        return;
    if (on)
        showFullScreen();
    else
        showNormal();
}

void HostWindow::focusWindow()
{
    raise();
    activateWindow();
}

void HostWindow::setBackground(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    if (_preventClose && !_closing) {
        event->ignore();
        _inCloseEvent = true;
        emit closeRequested();
        _inCloseEvent = false;
        return;
    }
    event->accept();
}

void HostWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            emit focused();
        else
            emit blurred();
    } else if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates now = windowState();
        const Qt::WindowStates before = _lastState;
        _lastState = now;
        const bool wasMinimized = before & Qt::WindowMinimized;
        const bool nowMinimized = now & Qt::WindowMinimized;
        if (nowMinimized && !wasMinimized) {
            // A minimised window keeps its maximised flag underneath; only the minimise counts.
            emit minimized();
        } else if (!nowMinimized) {
            const bool wasMaximized = (before & Qt::WindowMaximized) && !wasMinimized;
            const bool nowMaximized = now & Qt::WindowMaximized;
            if (nowMaximized && !wasMaximized)
                emit maximized();
            else if (!nowMaximized && wasMaximized)
                emit unmaximized();
        }
        if ((now & Qt::WindowFullScreen) && !(before & Qt::WindowFullScreen))
            emit enteredFullscreen();
        else if (!(now & Qt::WindowFullScreen) && (before & Qt::WindowFullScreen))
            emit leftFullscreen();
    }
}

void HostWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    emit moved();
}

void HostWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}
