#include "app/secret_arguments.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a query item name byte by byte as the link reader decodes it, folds its case and keeps
// the last letters seen, to find "password" or "token" anywhere in it. Without case counts as
// the toolkit compares: ASCII letters, and the two letters outside ASCII that fold into ASCII
// ones (U+017F long s, U+212A Kelvin sign); no other character folds into a letter of the
// two words.
class SecretNameMatcher {
public:
    void addDecoded(unsigned char byte)
    {
        _pending[_pendingSize++] = byte;
        for (;;) {
            if (_pendingSize == 2 && _pending[0] == 0xC5 && _pending[1] == 0xBF) {
                _pendingSize = 0;
                fold('s');
                return;
            }
            if (_pendingSize == 3 && _pending[0] == 0xE2 && _pending[1] == 0x84 && _pending[2] == 0xAA) {
                _pendingSize = 0;
                fold('k');
                return;
            }
            if (startsAFoldedLetter())
                return;
            // Not one of the two: the first byte stands for itself, the rest is read again.
            const unsigned char first = _pending[0];
            std::memmove(_pending, _pending + 1, --_pendingSize);
            fold(first >= 'A' && first <= 'Z' ? char(first - 'A' + 'a') : char(first));
            if (_pendingSize == 0)
                return;
        }
    }

    bool found() const { return _found; }

private:
    bool startsAFoldedLetter() const
    {
        if (_pendingSize == 1)
            return _pending[0] == 0xC5 || _pending[0] == 0xE2;
        return _pendingSize == 2 && _pending[0] == 0xE2 && _pending[1] == 0x84;
    }

    void fold(char c)
    {
        std::memmove(_last, _last + 1, sizeof _last - 1);
        _last[sizeof _last - 1] = c;
        _found = _found || std::memcmp(_last, "password", 8) == 0 || std::memcmp(_last + 3, "token", 5) == 0;
    }

    unsigned char _pending[3] = {};
    size_t _pendingSize = 0;
    char _last[8] = {};
    bool _found = false;
};

} // namespace

bool isSecretQueryItemName(const char *name, const char *end)
{
    SecretNameMatcher matcher;
    for (const char *c = name; c < end; ++c) {
        if (*c == '+') {
            matcher.addDecoded(' ');
        } else if (*c == '%' && end - c >= 3 && hexValue(c[1]) >= 0 && hexValue(c[2]) >= 0) {
            matcher.addDecoded((unsigned char)(hexValue(c[1]) * 16 + hexValue(c[2])));
            c += 2;
        } else {
            matcher.addDecoded((unsigned char)*c);
        }
    }
    return matcher.found();
}

namespace {

// The program's own options: after a password their names stay readable, nothing else does.
bool isProgramOption(const char *arg)
{
    static const char *const kOptions[] = {"--connect", "--play",        "--file-transfer", "--port-forward",
                                           "--rdp",     "--switch_uuid", "--relay",         "--password"};
    for (const char *option : kOptions)
        if (std::strcmp(arg, option) == 0)
            return true;
    return false;
}

// Wipes the values of the secret items of a link's query (from `query`, its '?', to `end`),
// items ended by any of `separators`.
void scrubQueryItems(char *query, char *end, const char *separators)
{
    for (char *item = query + 1; item < end;) {
        char *itemEnd = item;
        while (itemEnd < end && !std::strchr(separators, *itemEnd))
            ++itemEnd;
        char *eq = static_cast<char *>(std::memchr(item, '=', size_t(itemEnd - item)));
        if (eq && isSecretQueryItemName(item, eq))
            std::memset(eq + 1, '*', size_t(itemEnd - eq - 1));
        item = itemEnd + 1;
    }
}

} // namespace

void scrubSecretArguments(int argc, char **argv)
{
    // The toolkit takes its own options (-reverse, -style NAME, ...) out of the list the program
    // reads, so an argument further on can become the value of "--password": everything after
    // a "--password" is wiped, but for the names of the program's options after its value.
    bool afterPassword = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        if (!arg)
            continue;
        const size_t length = std::strlen(arg);
        const bool valueOfPassword = argv[i - 1] && std::strcmp(argv[i - 1], "--password") == 0;
        const bool password = std::strcmp(arg, "--password") == 0;
        if (valueOfPassword || (afterPassword && !isProgramOption(arg)))
            std::memset(arg, '*', length);
        else if (std::strncmp(arg, "--password=", 11) == 0)
            std::memset(arg + 11, '*', length - 11);
        afterPassword = afterPassword || password;
        if (valueOfPassword || afterPassword)
            continue;
        char *query = std::strchr(arg, '?');
        if (!query)
            continue;
        char *end = std::strchr(query, '#');
        if (!end)
            end = arg + length;
        // The link reader ends an item at '&' alone (a password may hold ';'); others end it at
        // ';' as well: both readings are wiped.
        scrubQueryItems(query, end, "&");
        scrubQueryItems(query, end, "&;");
    }
}

void keepSecretsOutOfCoreDumps()
{
    const char *allow = std::getenv("TESSAVON_ALLOW_CORE_DUMPS");
    if (allow && std::strcmp(allow, "1") == 0)
        return;
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
