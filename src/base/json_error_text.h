#pragma once

#include <QJsonParseError>
#include <QString>

// The JSON decoder's error as one text in one language, whatever translator the window has
// installed: it stands inside a failure text beside the decoder's name and an offset, which are
// not translated either.
QString jsonErrorText(const QJsonParseError &error);
