#pragma once
// A piano-roll picture of a phrase to a file: the drawing of
// formats/PianoRoll.h, as SVG or rendered to PNG.

#include "phrase/TSmallMorvaneClasses.h"

#include <string>

namespace cli {

// Whether a picture can be drawn to `name`: it ends in .svg or .png.
bool IsPictureName(const std::string& name);

// Draws the phrase as it sounds (phrase::PianoRollOf) to `name`, an SVG or
// PNG file by its extension, headed `title` (a name, shown as
// platform::PrintableName shows it). The file is replaced only when
// complete; errors are EInOutError. A PNG needs a QGuiApplication.
void DrawPianoRoll(const TMidiArray& phrase, const std::string& title, const std::string& name);

} // namespace cli
