#include "cli/CommandLine.h"

int main(int argc, char **argv) { return tilvane::cli::run(argc, argv); }
