#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

// A frame whose style-sheet background (a rounded, bordered card) is drawn once for each size,
// scale and sheet, and then copied: a repaint of a few pixels inside it (a text cursor's blink
// in a field on the card) costs a copy of those pixels instead of the whole rounded outline,
// which the style sheet builds and fills as paths however small the repaint. The picture is
// the one the sheet draws on a frame of the same name and size, and the contents sit where the
// sheet puts them (inside its border).
class SheetBackgroundFrame : public QFrame {
    Q_OBJECT
public:
    explicit SheetBackgroundFrame(QWidget *parent = nullptr);

    // The rules for the frame's own background (those the frame's name or class selects; the
    // name is set first).
    void setBackgroundSheet(const QString &sheet);
    const QString &backgroundSheet() const { return _sheet; }
    // How often the background was drawn by the sheet (for tests).
    int backgroundRenders() const { return _renders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _sheet;
    // A child never shown: carries the sheet, draws the picture and tells the contents' margins.
    QFrame *_drawn;
    QPixmap _background;
    int _renders = 0;
};
