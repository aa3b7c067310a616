#include "widgets/controls/sheet_background_frame.h"

#include <QPaintEvent>
#include <QPainter>

SheetBackgroundFrame::SheetBackgroundFrame(QWidget *parent) : QFrame(parent), _drawn(new QFrame(this))
{
    _drawn->setAttribute(Qt::WA_DontShowOnScreen);
    _drawn->hide();
}

void SheetBackgroundFrame::setBackgroundSheet(const QString &sheet)
{
    if (sheet == _sheet)
        return;
    _sheet = sheet;
    _drawn->setObjectName(objectName());
    _drawn->setFrameShape(frameShape());
    _drawn->setStyleSheet(sheet);
    _drawn->ensurePolished();
    // The sheet's border takes its room from the contents, as on a frame that carries it.
    setContentsMargins(_drawn->contentsMargins());
    _background = QPixmap();
    update();
}

void SheetBackgroundFrame::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (_background.isNull() || _background.size() != pixels || _background.devicePixelRatio() != ratio) {
        // A frame of the same name, class and size that carries the sheet draws the picture.
        _drawn->resize(size());
        QPixmap background(pixels.expandedTo(QSize(1, 1)));
        background.setDevicePixelRatio(ratio);
        background.fill(Qt::transparent);
        _drawn->render(&background, QPoint(), QRegion(), QWidget::RenderFlags());
        _background = background;
        ++_renders;
    }
    // The picture holds the frame's outline too: the frame's own is not drawn again.
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, _background);
}
