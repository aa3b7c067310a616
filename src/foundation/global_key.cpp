/*
 * Makes the window's overlay holder on first request, as a QObject child the window deletes.
 */
#include "foundation/global_key.h"

#include "foundation/window_context.h"

GlobalKey &WindowContext::globalKey()
{
    if (!_globalKey)
        _globalKey = new GlobalKey(this);
    return *_globalKey;
}
