/*
 * Folds repeated requests into one zero-delay timer shot, with a flag marking the pending one.
 */
#include "foundation/coalesced_call.h"

#include <QTimer>

CoalescedCall::CoalescedCall(QObject *context, std::function<void()> call) : _context(context), _call(std::move(call)) {}

void CoalescedCall::request()
{
    if (_queued || !_context)
        return;
    _queued = true;
    QTimer::singleShot(0, _context, [this] {
        // Cleared before the call, so a request made from inside it queues another run.
        _queued = false;
        _call();
    });
}
