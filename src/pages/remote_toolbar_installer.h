#pragma once

class RemotePage;

// Puts the floating toolbar on a remote page: its per-tab state, the page's toolbar switch,
// the pointer's enter and leave of the picture, and what the toolbar asks of the window.
void installRemoteToolbar(RemotePage *page);
