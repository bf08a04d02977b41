/*
 * Prints the line for a refused index; an empty array reports a maximum of -1.
 */
#include "score/GrowableArray.h"

#include "score/ScoreLog.h"

namespace growablearray {

void ReportInvalidAccess(int index, int count)
{
    scorelog::Printf(scorelog::Stream::Err, "Error: accessing invalid array location %d Maximum is %d\n", index,
                     count - 1);
}

} // namespace growablearray
