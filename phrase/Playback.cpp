// Phrase playback: one TMidiArrayTimer per playback.

#include "phrase/TSmallMorvaneClasses.h"

TMidiArrayTimer::TMidiArrayTimer(platform::TComponent* AOwner) : platform::TTimer(AOwner) {}
TMidiArrayTimer::~TMidiArrayTimer() = default;

void TMidiArray::Play(int32_t, int32_t, int32_t, int32_t) {}
void TMidiArray::Stop() { Playing = false; }
void TMidiArray::PlayTimerTick(TObject*) {}
void TMidiArray::CheckCarryOn(TObject*, int32_t, int32_t, bool&) {}
