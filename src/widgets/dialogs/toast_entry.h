#pragma once

#include "foundation/window_services.h"

// Shows toasts (foundation/toast.h) as a label low on the window's root overlay: it takes no input
// and never the focus, and keeps its place when the overlay is resized. The program's services
// hold it (WindowServices::toast).
WindowServices::ToastPresenter widgetToastPresenter();
