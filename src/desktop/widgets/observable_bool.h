#pragma once

// ObservableBool lives with the other small observables of the common foundation.
#include "common/observable.h"
