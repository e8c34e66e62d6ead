/*
 * Hands the command line to the engine, which never returns.
 */
#include "uci/engine.h"

int main(int argc, char** argv) { EngineMain(argc, argv); }
