// The selected-frame file: one "FRM " record at offset 0 holding a frame whose time is stored as
// 0. The reader accepts only a file that starts with a whole frame record, reads it into a
// temporary frame first and changes the caller's frame only when that read succeeded.
#pragma once

#include <string>

class CSmsFrame;

namespace framefile {

enum Result {
    kOk = 0,
    kCannotOpen = 1, // the file cannot be read or written
    kNotAFrame = 2,  // no "FRM " record at the start, or its length runs past the file
    kBadRecord = 3   // the record's body does not read
};

// Writes the frame (time 0) as the whole file or nothing. kOk or kCannotOpen.
int Save(const CSmsFrame& frame, const std::string& path);
// Replaces every component of frame by the file's frame; the frame keeps its own time. On any fault
// the frame is left as it was. kOk or the fault.
int Load(const std::string& path, CSmsFrame* frame);
// A message for the user for a result other than kOk.
std::string Message(int result);

} // namespace framefile
