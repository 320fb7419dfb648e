/*
 * Entry point: hands the arguments to the shell and returns its result.
 */
#include "shell/shell.hpp"

int main(int argc, char** argv) { return qv::shell::run(argc, argv); }
