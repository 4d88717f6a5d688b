/*
 * Program entry: hands control to tw::run, which ends the process itself.
 */
#include "lib/run.h"

int main() { tw::run(); }
