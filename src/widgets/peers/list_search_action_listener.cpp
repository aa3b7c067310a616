/*
 * Collects typed characters into a lower-case search text and tells the owner of a list whether to
 * search for it or to step to the next match. The listener passes printable keys to
 * TimeoutStringBuffer::input(), which decides by the time since the last key and by the text so
 * far. One of the two callbacks then gets the whole text.
 */
#include "widgets/peers/list_search_action_listener.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QVBoxLayout>

// `_duration` is set by calling `_now`, so `_now` has to stay declared before it.
TimeoutStringBuffer::TimeoutStringBuffer(Clock now)
    : _now(now ? std::move(now) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })), _duration(_now())
{
}

ListSearchAction TimeoutStringBuffer::input(const QString &text)
{
    const QString lower = text.toLower();
    const qint64 now = _now();
    ListSearchAction action;
    // With "a" at 0 ms, another "a" at 500 ms means next and leaves the text alone, and "b" at 900
    // ms makes it "ab". A gap of exactly 1500 ms still extends the text; a longer one starts
    // afresh.
    if (now - _duration > kTimeoutMs) {
        _buffer = lower;
        action = ListSearchAction::search;
    } else if (lower == _buffer) {
        action = ListSearchAction::next;
    } else {
        _buffer += lower;
        action = ListSearchAction::search;
    }
    _duration = now;
    return action;
}

ListSearchActionListener::ListSearchActionListener(QWidget *child, Callback onNext, Callback onSearch, TimeoutStringBuffer buffer, QWidget *parent)
    : QWidget(parent), _buffer(std::move(buffer)), _onNext(std::move(onNext)), _onSearch(std::move(onSearch))
{
    setObjectName(QStringLiteral("listSearchActionListener"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void ListSearchActionListener::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Arrows have no text and Backspace gives a control character; such keys go on to the base
    // class.
    if (text.isEmpty() || !text.at(0).isPrint()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const ListSearchAction action = _buffer.input(text);
    if (action == ListSearchAction::next) {
        if (_onNext)
            _onNext(_buffer.buffer());
    } else if (_onSearch) {
        _onSearch(_buffer.buffer());
    }
}

void ListSearchActionListener::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Taking the focus on showing lets the user type without clicking first.
    setFocus(Qt::OtherFocusReason);
}
