/*
 * Hands the arguments to launch and returns its exit code.
 */
#include "shell/shell.h"

int main(int argc, char** argv) { return tarnelo::shell::launch(argc, argv); }
