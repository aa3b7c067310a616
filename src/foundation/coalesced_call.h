#pragma once

#include <QPointer>
#include <functional>

class QObject;

// Runs a call once on the next turn of the event loop however often it is asked for until
// then, so that a burst of model changes makes one rebuild. Nothing runs once `context` is
// gone.
class CoalescedCall {
public:
    CoalescedCall(QObject *context, std::function<void()> call);

    void request();

private:
    QPointer<QObject> _context;
    std::function<void()> _call;
    bool _queued = false;
};
