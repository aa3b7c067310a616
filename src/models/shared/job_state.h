#pragma once

#include <QString>

class WindowContext;

// The state of a file-transfer job, in index order (the state words rely on it).
enum class JobState { none = 0, inProgress = 1, done = 2, error = 3, paused = 4 };

// The translated status word of a job state ("Waiting", "Transfer file", "Finished",
// "Error"; nothing for a paused job).
namespace JobStateDisplay {
QString display(WindowContext &window, JobState state);
}
