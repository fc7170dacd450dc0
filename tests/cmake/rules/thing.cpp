/*
 * Defines thing() as returning 1, the value main() subtracts one from.
 */
#include "thing.h"
int thing() { return 1; }
