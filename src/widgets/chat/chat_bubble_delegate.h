#pragma once

#include <QHash>
#include <QLocale>
#include <QVector>
#include <QStyledItemDelegate>

// Paints the rows of a ChatMessageListModel: a date line above the first message of each day,
// then the message in a bubble (own messages on the right in accent blue with a sharp
// bottom-right corner, the partner's on the left in blue-grey with a sharp bottom-left one),
// the text in white and the time under it. A bubble is at most 70 % of the row's width.
// Heights are measured once per message and width: laying out a long chat again costs a
// look-up per row.
class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowPadding = 3; // above and below each bubble
    static constexpr int kSideMargin = 8; // between the rows and the list's edges
    static constexpr int kBubblePadX = 10;
    static constexpr int kBubblePadY = 6;
    static constexpr int kTimeGap = 3;    // between the text and the time
    static constexpr int kDayLineGap = 6; // between a date line and the bubble below it
    static constexpr int kMinBubbleWidth = 80;

    explicit ChatBubbleDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the message's text stands in a row (the same rectangle the painting uses).
    QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QRect bubbleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // The width of a row: the list's visible width (a layout pass does not say it).
    void setRowWidth(int width) { _rowWidth = width; }
    int rowWidth() const { return _rowWidth; }
    // The language of the date lines.
    void setLocale(const QLocale &locale) { _locale = locale; }
    // A message whose text another widget shows over the bubble (the selectable text under
    // the pointer): its bubble is painted without the text. 0: none.
    void setLiveSeq(quint64 seq) { _liveSeq = seq; }
    quint64 liveSeq() const { return _liveSeq; }
    // Forgets the measured sizes (another chat, another font).
    void clearCache() { _sizes.clear(); }

    static QFont timeFont(const QFont &base);
    static QFont dayFont(const QFont &base);

private:
    struct Measured {
        QSizeF text; // the text block
        int bubbleWidth = 0;
        int bubbleHeight = 0;
    };
    const Measured &measure(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    static int maxBubbleWidth(int rowWidth);
    // The width of a line of Latin letters without shaping it, or -1 for any other text.
    qreal latinAdvance(const QString &text, const QFontMetricsF &fm) const;
    static constexpr int kLatinEnd = 0x0250; // Latin-1 and Latin Extended-A and -B

    int _rowWidth = 250;
    QLocale _locale;
    quint64 _liveSeq = 0;
    mutable QHash<quint64, Measured> _sizes;
    mutable int _sizesWidth = -1;
    mutable QFont _sizesFont;
    mutable QVector<qreal> _advances;
    mutable QFont _advancesFont;
};
