// Random variation, random refills and twelve-tone rows.

#include "phrase/TSmallMorvaneClasses.h"

void TMidiArray::VaryPitches(int32_t, int32_t, float) {}
void TMidiArray::VaryDurations(int32_t, int32_t, float) {}
void TMidiArray::VaryVelocities(int32_t, int32_t, float) {}
void TMidiArray::RandomPitches(int32_t, int32_t) {}
void TMidiArray::RandomDurations(int32_t, int32_t, int32_t) {}
void TMidiArray::RandomVelocities(int32_t, int32_t) {}
void TMidiArray::MakeRow(int32_t) {}
void TMidiArray::MakeSpreadRow() {}
