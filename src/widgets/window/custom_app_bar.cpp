/*
 * Turns left-button drags into move deltas for a callback: a press stores the pointer position,
 * each move reports the difference and stores the new position, and a release ends the drag.
 */
#include "widgets/window/custom_app_bar.h"

#include <QMouseEvent>
#include <QVBoxLayout>

CustomAppBar::CustomAppBar(std::function<void(QPoint)> onPanUpdate, QWidget *child, QWidget *parent)
    : QWidget(parent), _onPanUpdate(std::move(onPanUpdate))
{
    setObjectName(QStringLiteral("customAppBar"));
    setFixedHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void CustomAppBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        _last = event->globalPosition().toPoint();
}

void CustomAppBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!_last)
        return;
    // Global coordinates stay right even when the callback moves the bar under the pointer. After
    // a press at (100, 50), moves to (103, 50) and (105, 52) report (3, 0) and (2, 2).
    const QPoint now = event->globalPosition().toPoint();
    const QPoint delta = now - *_last;
    _last = now;
    if (_onPanUpdate && !delta.isNull())
        _onPanUpdate(delta);
}

void CustomAppBar::mouseReleaseEvent(QMouseEvent *)
{
    _last.reset();
}
