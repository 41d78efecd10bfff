// Inversion, transposition and tempo.

#include "phrase/TSmallMorvaneClasses.h"

void TMidiArray::Invert(int32_t, int32_t) {}
void TMidiArray::Transpose(int32_t) {}
void TMidiArray::ScaleTempo(int32_t) {}
