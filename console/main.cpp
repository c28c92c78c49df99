/*
 * Hands the command line to console::runProgram and exits with its result.
 */
#include "console/commands.h"

int main(int argc, char** argv) { return console::runProgram(argc, argv); }
