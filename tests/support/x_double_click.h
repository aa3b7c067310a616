#pragma once

// A double click as one gesture of the user's hand, through the X server's test extension.
//
// xdotool sends a double click as four requests with sleeps between them (12 ms inside a click
// and the delay asked for between the clicks), flushing each. On a loaded machine each sleep
// may last far longer, and the X server stamps each press with the moment it reads it: the two
// clicks then arrive further apart than a double click and count as two single clicks. Here the
// pointer's move and both presses and releases go out in one write of one client: the server
// reads them together and stamps them within the same moment, however the test is scheduled.

#include "support/program_process.h"

#include <QDebug>
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sys/uio.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace journey {
namespace xgesture {

// The test extension's request for a fake input event (its layout in the X protocol).
struct FakeInputRequest {
    uint8_t majorOpcode = 0;
    uint8_t minorOpcode = 0;
    uint16_t length = 0;
    uint8_t type = 0;
    uint8_t detail = 0;
    uint8_t pad0[2] = {};
    uint32_t time = 0;
    xcb_window_t root = 0;
    uint8_t pad1[8] = {};
    int16_t rootX = 0;
    int16_t rootY = 0;
    uint8_t pad2[7] = {};
    uint8_t deviceid = 0;
};
static_assert(sizeof(FakeInputRequest) == 36);

inline xcb_extension_t &testExtension()
{
    static xcb_extension_t extension = {"XTEST", 0};
    return extension;
}

// Queues one fake event (time 0: at once, stamped by the server).
inline xcb_void_cookie_t fakeInput(xcb_connection_t *c, uint8_t type, uint8_t detail, xcb_window_t root, const QPoint &at)
{
    constexpr uint8_t kFakeInput = 2;
    static const xcb_protocol_request_t request = {1, &testExtension(), kFakeInput, 1};
    FakeInputRequest out;
    out.type = type;
    out.detail = detail;
    out.root = root;
    out.rootX = int16_t(at.x());
    out.rootY = int16_t(at.y());
    // The library fills the header in and needs two free slots before the request's own.
    std::array<iovec, 3> parts{};
    parts[2].iov_base = &out;
    parts[2].iov_len = sizeof(out);
    return {xcb_send_request(c, XCB_REQUEST_CHECKED, parts.data() + 2, &request)};
}

} // namespace xgesture

// A double click of `button` at `at` on the X server of `display`: false (and said) when the
// server could not be reached or has no test extension.
inline bool doubleClick(const QString &display, const QPoint &at, uint8_t button = 1)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    const auto fail = [c](const char *why) {
        qWarning() << "double click:" << why;
        xcb_disconnect(c);
        return false;
    };
    if (xcb_connection_has_error(c))
        return fail("no connection to the X server");
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xgesture::testExtension());
    if (!extension || !extension->present)
        return fail("the X server has no test extension");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::array<xcb_void_cookie_t, 5> sent{};
    sent[0] = xgesture::fakeInput(c, XCB_MOTION_NOTIFY, 0, root, at);
    for (int click = 0; click < 2; ++click) {
        sent[size_t(1 + 2 * click)] = xgesture::fakeInput(c, XCB_BUTTON_PRESS, button, XCB_NONE, {});
        sent[size_t(2 + 2 * click)] = xgesture::fakeInput(c, XCB_BUTTON_RELEASE, button, XCB_NONE, {});
    }
    // All of them in one write (nothing is sent before a reply is waited for); the reply to a
    // request sent after them says the server has read them, and whether any failed.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    bool taken = !xcb_connection_has_error(c);
    for (const xcb_void_cookie_t &cookie : sent) {
        xcb_generic_error_t *error = xcb_request_check(c, cookie);
        taken = taken && !error;
        free(error);
    }
    if (!taken)
        return fail("the X server did not take the events");
    xcb_disconnect(c);
    return true;
}

inline bool doubleClick(const XServer &x, const QPoint &at, uint8_t button = 1)
{
    return doubleClick(x.display(), at, button);
}

} // namespace journey
