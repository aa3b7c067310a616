#pragma once

class WindowContext;

// The main window's account start-up: registers the account models with the peer lists,
// loads the address-book and group caches, then checks the current user (not awaited).
void startAccount(WindowContext &window);
