/*
 * Turns a transfer state into its status word, translated for the given window on each call.
 */
#include "models/shared/job_state.h"

#include "foundation/translate.h"

QString JobStateDisplay::display(WindowContext &window, JobState state)
{
    switch (state) {
    case JobState::none:
        return translate(window, QStringLiteral("Waiting"));
    case JobState::inProgress:
        return translate(window, QStringLiteral("Transfer file"));
    case JobState::done:
        return translate(window, QStringLiteral("Finished"));
    case JobState::error:
        return translate(window, QStringLiteral("Error"));
    case JobState::paused:
        return QString();
    }
    // Reached only by a value outside the enumerators, such as 7 cast to JobState.
    return QString();
}
