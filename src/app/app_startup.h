#pragma once

// Starts the program: chooses the window kind from the command line and runs it.
int runApplication(int argc, char **argv);
