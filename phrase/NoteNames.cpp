// Notes by name, octave and dynamic mark.

#include "phrase/TSmallMorvaneClasses.h"

int32_t NoteNameToNumber(const std::string&, int32_t) { return -1; }
void TMidiArray::NoteOnByName(const std::string&, int32_t, const std::string&) {}
void TMidiArray::NoteOffByName(const std::string&, int32_t) {}
void TMidiArray::PlayNoteByName(const std::string&, int32_t, int32_t, const std::string&) {}
