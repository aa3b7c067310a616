#pragma once

#include <QString>
#include <QStringView>
#include <utility>

// The characters that text from outside (a peer, a server, a file system, a link) must not carry
// as they are into a log line or a view, and the one way the program writes them out: the log
// (escapeControlCharacters) and the views (visibleControls, visibleBidiControls, the file
// names) ask the same questions here and spell the answers the same way.

// C0 controls and DEL, and the C1 controls (U+009B starts an escape sequence on some terminals).
bool isControlCharacter(char32_t c);

// The characters that change the direction of the text around them: the embeddings and
// overrides (U+202A..U+202E, U+202E shows the rest of a line reversed), the isolates
// (U+2066..U+2069) and the direction marks (U+200E, U+200F, U+061C).
bool isDirectionControl(char32_t c);

// The line and paragraph separators (U+2028, U+2029), which some viewers break lines at, and the
// format characters: the direction controls, the invisible joiners, the byte order mark, the soft
// hyphen and the tag characters, which show nothing of themselves or change the text around them.
bool isLineBreakingOrFormat(char32_t c);

// The code point at `i` and the UTF-16 units it takes (a lone surrogate stands for itself).
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i);

// A character as its escape. A line feed, return and tab by name ("\n", "\r", "\t"), or none
// for any other character.
QString namedEscape(char32_t c);
// "\x" and two hex digits, for a character up to U+00FF ("\x1b").
QString byteEscape(char32_t c);
// "\u" and four hex digits up to U+FFFF ("\u202e"), "\U" and eight beyond ("\U000e0041"); the
// views show the digits upper-cased ("\u202E").
enum class HexDigits { lower, upper };
QString codeEscape(char32_t c, HexDigits digits);

// `text` with its control and format characters (direction controls, joiners, tags) and the
// characters that show as nothing (default-ignorable ones such as the Hangul fillers, the
// combining grapheme joiner, variation selectors) escaped, as the log writes them: "\n", "\r",
// "\t", else "\x1b", "\u202e" or "\U000e0041". Emoji keep their variation selectors and the
// joiners between them. Text without any of these comes back as is.
QString escapeControlCharacters(QStringView text);
