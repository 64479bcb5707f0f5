/*
 * Passes the command line to RunPlayer and returns its result.
 */
#include "revidor_app.h"

int main(int argc, char** argv) { return revidor::RunPlayer(argc, argv); }
