#pragma once

#include <functional>

class RemotePage;

// The part of a window's services (WindowServices::pages) that the pages read.
struct PageServices {
    // Puts the floating toolbar on a remote page as the page is built; without it the page has
    // none.
    std::function<void(RemotePage *page)> remoteToolbar;
};
