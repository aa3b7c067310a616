#pragma once

#include <QString>
#include <functional>

class WindowContext;

// Starts the update check (not in a custom client): the answer arrives as the global event
// "check_software_update_finish", whose "url" is handed to setUpdateUrl.
void checkUpdate(WindowContext &context, std::function<void(const QString &url)> setUpdateUrl);
