#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

// The soft shadow under floating toolbar parts, painted from pixmaps blurred once per size.
// A graphics effect would render its source and blur it again on every repaint, and the toolbar
// is repainted with every frame of the picture beneath it; this widget only blits.
//
// It lies at the bottom of its parent's children, covers the parent, lets the mouse through and
// repaints when a caster moves, resizes, shows or hides.
class ToolbarShadow : public QWidget {
public:
    struct Caster {
        QPointer<QWidget> widget;
        qreal topRadius = 0;
        qreal bottomRadius = 0;
    };
    ToolbarShadow(QWidget *parent, QList<Caster> casters, QColor color, qreal blurRadius, QPointF offset);

    // The shadow of a rounded box of `size` (device-independent pixels), `margin` wider on every
    // side; cached by size, device pixel ratio and shape.
    QPixmap shadowFor(const Caster &caster, QSize size, qreal dpr);
    int margin() const;
    // Pixmaps rendered so far (a test checks that repaints reuse them).
    int renderCount() const { return _renders; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Caster> _casters;
    QColor _color;
    qreal _blurRadius;
    QPointF _offset;
    QHash<QString, QPixmap> _cache;
    int _renders = 0;
};
