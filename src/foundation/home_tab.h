#pragma once

class WindowContext;

// The main window shows its home tab (the first one).
bool isInHomePage(WindowContext &context);
