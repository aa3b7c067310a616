#pragma once

// Shows toasts (foundation/toast.h) as a label low on the window's root overlay: it takes no input
// and never the focus, and keeps its place when the overlay is resized. Installed once for the
// process, before the first window.
void installToastPresenter();
