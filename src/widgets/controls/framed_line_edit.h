#pragma once

#include <QColor>
#include <QLineEdit>
#include <QRegion>
#include <QSize>
#include <QStyle>
#include <memory>

class QPainter;
class QStyleOptionFrame;

// A line edit whose frame (the application style sheet's rounded, bordered panel for line
// edits) it draws itself, so that a repaint that falls inside the panel's solid fill (the
// caret's blink, twice a second while the field has the focus) fills those pixels with the
// fill's colour instead of building the whole rounded outline again, which the style sheet
// does however small the repaint. Any other repaint draws the panel as the sheet does. The
// picture is the one a plain line edit gives under the same sheet: the panel comes from the
// same rules (a line edit of its own, never shown, carries them), and the text sits where
// the sheet puts it.
class FramedLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FramedLineEdit(QWidget *parent = nullptr);
    ~FramedLineEdit() override;

    // How often the panel was drawn by the style sheet (each full repaint), and how often a
    // repaint only filled the panel's solid inside (for tests and benches).
    int panelDraws() const { return _panelDraws; }
    int fillOnlyPaints() const { return _fillOnlyPaints; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The line edit that carries the rules of the panel; the field's own sheet leaves its
    // panel empty and keeps its text where the panel's border and padding put it.
    void followSheet();
    void drawPanel(QPainter *painter, const QStyleOptionFrame &panel) const;
    // Where the panel is one solid, opaque colour for the panel's size, state and palette.
    struct SolidInside {
        QSize size;
        qreal ratio = 0;
        QStyle::State state;
        qint64 palette = 0;
        QColor colour; // invalid: no solid inside
        QRegion region;
    };
    const SolidInside &solidInside(const QStyleOptionFrame &panel);

    std::unique_ptr<QLineEdit> _rules;
    QString _ownSheet;
    SolidInside _solid;
    bool _following = false;
    int _panelDraws = 0;
    int _fillOnlyPaints = 0;
};
