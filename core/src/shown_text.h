#pragma once

#include <QString>

// A text of the core that the interface may show the user (a message box, a banner, a
// progress line, the reason of a failure): every dictionary has an entry for it, which a test
// finds by this mark in the sources. Values go in as %1, %2 filled with arg(); the dictionary
// then holds the text with its markers, and translate() matches a filled text by its pattern.
#define TV_TEXT(text) QStringLiteral(text)
