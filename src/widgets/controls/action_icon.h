#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPoint>
#include <QString>
#include <functional>

// The glyphs of the caption buttons, by their code points in the program's "Tabbar" icon
// set. They are drawn as vector shapes so that they stay sharp at any scale.
enum class TabbarGlyph : char16_t {
    minimize = 0xE609,
    maximize = 0xE606,
    restore = 0xE607,
    close = 0xE668,
    add = 0xE664,
    settings = 0xE628,
    arrowDown = 0xE60A,
};

// Draws a glyph into a square of the given side, centred at `center`.
void paintTabbarGlyph(QPainter &painter, TabbarGlyph glyph, QPointF center, double size, const QColor &color);

// The square icon button of the caption (and a few other places): a hover background that
// follows the pointer, a grey glyph and no reaction while it has no action.
class ActionIcon : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        QString message; // tooltip text, already translated; none when empty
        TabbarGlyph icon = TabbarGlyph::close;
        std::function<void()> onTap;           // none: inert and grey
        std::function<void(QPoint)> onTapDown; // the press position on the screen
        bool isClose = false;
        int iconSize = 12;
        int boxSize = 27;
    };

    explicit ActionIcon(Options options, QWidget *parent = nullptr);

    const Options &options() const { return _options; }
    bool hovered() const { return _hover; }
    void setIcon(TabbarGlyph glyph);
    void setOnTap(std::function<void()> onTap);
    void setMessage(const QString &message) { setToolTip(message); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The close style's hover background.
    static QColor closeHoverColor() { return QColor(0xC4, 0x2B, 0x1C); }
    static constexpr int kTooltipDelayMs = 1000;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QColor hoverColor() const;
    QColor iconColor() const;

    Options _options;
    bool _hover = false;
    class QTimer *_tooltipTimer = nullptr;
};
