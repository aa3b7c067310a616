#include "base/data_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dataFolder()
{
    const QString fromEnv = qEnvironmentVariable("TESSAVON_DATA_DIR");
    const QString folder =
        !fromEnv.isEmpty() ? fromEnv : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessavon");
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}
