#pragma once

#include "foundation/text_format.h"

#include <QString>
#include <QWidget>
#include <functional>

// Type-to-search: letters typed within 1.5 s of each other build one search text.
class TimeoutStringBuffer {
public:
    using Clock = std::function<qint64()>; // milliseconds
    explicit TimeoutStringBuffer(Clock now = {});
    ListSearchAction input(const QString &text);
    const QString &buffer() const { return _buffer; }
    static constexpr qint64 kTimeoutMs = 1500;

private:
    Clock _now;
    QString _buffer;
    qint64 _duration; // time of the last input
};

// Wraps a list: every key that carries a character feeds the buffer; `next` goes to the
// next match of the same text, `search` starts or extends a search.
class ListSearchActionListener : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString &buffer)>;
    ListSearchActionListener(QWidget *child, Callback onNext, Callback onSearch, TimeoutStringBuffer buffer = TimeoutStringBuffer(),
                             QWidget *parent = nullptr);
    const TimeoutStringBuffer &buffer() const { return _buffer; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TimeoutStringBuffer _buffer;
    Callback _onNext;
    Callback _onSearch;
};
