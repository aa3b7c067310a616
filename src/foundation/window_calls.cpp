#include "foundation/window_calls.h"

// The one definition of the interfaces' type information, which the facility's casts compare.
WindowCalls::~WindowCalls() = default;
