#pragma once

#include "base/task.h"

#include <qcoro/qcorotask.h>

// What the login hands on to the account data that stands above it (the address books and the
// device groups), which read the login but are not known to it. The window's account models,
// which own them all, implement it.
class LoginHooks {
public:
    virtual ~LoginHooks() = default;

    // The current user was read: the books (their list and the current one) and the device
    // groups are pulled, together; each ends quietly when the window closes meanwhile.
    virtual Task<void> pullAccountData() = 0;
    // The login was cleared: the books are reset, then the device groups.
    virtual Task<void> resetAccountData() = 0;
};
