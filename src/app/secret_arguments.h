#pragma once

// The program's arguments are readable by every user (/proc/PID/cmdline) for as long as the
// process runs, and a session's password can be among them. These functions use the C library
// alone: the start program wipes its arguments with them before it loads anything else.

// Overwrites with '*' the secrets among the arguments, in place: the value after "--password"
// (or after "--password=" in the same argument) and every argument after it but the names of the program's options (the toolkit takes its own
// options out, which can make a later argument the password), and in a link the value of every
// query item whose name, read as the link reader reads it (percent escapes and "+" decoded, case
// not counted), holds "password" or "token", an item ending at '&' or at ';'. Everything else is
// left as it was. Take what is needed from the arguments first.
void scrubSecretArguments(int argc, char **argv);

// Whether a link's query item name (as written in the link, from `name` to `end`) names a
// secret, by the rule above.
bool isSecretQueryItemName(const char *name, const char *end);

// Marks this process as one whose memory is not dumped (no core file) and not read by other
// processes of the same user: it holds access tokens and the passwords handed to it. The
// environment variable TESSAVON_ALLOW_CORE_DUMPS=1 leaves dumps on, for debugging. Called
// first thing by every process of the program.
void keepSecretsOutOfCoreDumps();
