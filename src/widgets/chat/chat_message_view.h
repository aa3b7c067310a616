#pragma once

#include <QLabel>
#include <QListView>
#include <QPointer>

class ChatBubbleDelegate;
class ChatMessageListModel;

// The scrolling list of a chat's messages: one row per message, painted by the bubble
// delegate, so that only the rows on screen cost anything. It keeps to the newest message
// while the user stays at the bottom (and always after this side wrote), and leaves the place
// alone once the user scrolled back to read. The text under the pointer becomes selectable:
// a label over that one bubble takes the mouse, the context menu ("Copy") and Ctrl+C.
class ChatMessageView : public QListView {
    Q_OBJECT
public:
    ChatMessageView(ChatMessageListModel *model, QWidget *parent = nullptr);

    ChatMessageListModel *messages() const { return _model; }
    ChatBubbleDelegate *bubbles() const { return _delegate; }
    // The selectable text over the bubble under the pointer, if any.
    QLabel *liveText() const { return _live; }
    // Shows the selectable text over a row's bubble (the pointer's move does it too).
    void makeLive(int row);
    // The rectangle of a row's bubble, in viewport coordinates.
    QRect bubbleRect(int row) const;
    bool followsBottom() const { return _followBottom; }

    // The text of the context menu's one entry (translated by the owner).
    QString copyLabel = QStringLiteral("Copy");

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeLive();
    void dropLive();
    QStyleOptionViewItem rowOption(int row) const;

    ChatMessageListModel *_model;
    ChatBubbleDelegate *_delegate;
    QPointer<QLabel> _live;
    quint64 _liveSeq = 0;
    bool _followBottom = true;
    int _laidOutWidth = -1;
};
