/*
 * Declares a layout whose height depends on its width: Qt asks for the height at a given width,
 * then sets the geometry, and both run the same pass.
 */
#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right, wrapping into rows (the tag chips).
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    // Gives null past the end, as Qt expects when it walks a layout's items.
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // The height of 0 does no harm, as the pass reads only the rectangle's position and width.
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int doLayout(const QRect &rect, bool testOnly) const;
    QList<QLayoutItem *> _items;
    int _spacing;
};
