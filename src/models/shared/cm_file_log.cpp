/*
 * Words the status of a log row: a done job whose error is "skipped" reads "Skipped", and
 * otherwise the job state decides.
 */
#include "models/shared/cm_file_log.h"

#include "foundation/translate.h"

QString CmFileLog::display(WindowContext &window) const
{
    if (state == JobState::done && error == QLatin1String("skipped"))
        return translate(window, QStringLiteral("Skipped"));
    return JobStateDisplay::display(window, state);
}
