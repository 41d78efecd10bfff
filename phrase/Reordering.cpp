// Reverse, rotations and shuffle.

#include "phrase/TSmallMorvaneClasses.h"

void TMidiArray::Reverse(bool, bool, bool) {}
void TMidiArray::RotateLeft(int32_t) {}
void TMidiArray::RotateRight(int32_t) {}
void TMidiArray::Shuffle(bool, bool, float, bool, bool) {}
