// The phrase dump file.

#include "phrase/TSmallMorvaneClasses.h"

void TMidiArray::SaveToFile(const std::string&) {}
