#pragma once

class RemotePage;
class RemoteToolbar;

// Ties a remote page's session chat to the page: the floating chat window on the page's
// overlay, the toolbar's "Text chat", the voice-call state, and the tab's unread count.
void installRemoteChat(RemotePage *page, RemoteToolbar *toolbar);
