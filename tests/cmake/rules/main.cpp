/*
 * Exits with status zero, since thing() returns 1 and one is subtracted.
 */
#include "thing.h"
int main() { return thing() - 1; }
