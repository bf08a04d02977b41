// The system's own pictures: the splash, the progress dialog's picture, the plot windows'
// close box, zoom boxes, play buttons and caption icons, and the tool-strip buttons, drawn
// with the platform painter in their resource sizes. Each is registered with the image book,
// which draws it at its first request.
#pragma once

#include <string>

namespace resources {

// The program's name, its version, and both as the About box shows them.
std::string ProgramName();
std::string ProgramVersion();
std::string ProgramTitle();

// Registers every picture with the image book.
void RegisterPictures();

} // namespace resources
