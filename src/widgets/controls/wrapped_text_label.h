#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QVarLengthArray>
#include <utility>

// A word-wrapped text label that remembers the height it answered for each width until
// anything that answer depends on changes. Layouts ask such a label for the same few widths
// many times while a window is built and shown (every pass of nested height-for-width layouts;
// a stacked layout asks even its hidden pages directly, past its items' cache), and every
// answer of a plain label lays its whole text out again.
class WrappedTextLabel : public QLabel {
public:
    explicit WrappedTextLabel(QWidget *parent = nullptr);
    explicit WrappedTextLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    // What the height for a width is computed from.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contents;
        QSize minimum;
        QSize maximum;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        int alignment = 0;
        int format = 0;
        int direction = 0;
        bool wordWrap = false;
        bool operator==(const Inputs &) const = default;
    };
    Inputs inputs() const;

    mutable Inputs _inputs;
    mutable QVarLengthArray<std::pair<int, int>, 8> _heights; // (width, height), oldest first
};
