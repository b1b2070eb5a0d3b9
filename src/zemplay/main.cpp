/*
 * Hands the command line to run_player and returns its status.
 */
#include "zemplay/run.h"

int main(int argc, char** argv) { return zemplay::run_player(argc, argv); }
