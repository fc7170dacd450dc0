/*
 * Declares thing(), which main() calls and thing.cpp defines to return 1.
 */
#pragma once
int thing();
