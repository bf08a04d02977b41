/*
 * Turns a view kind into its menu command: a fixed offset covers kinds 1 to 40, tables cover the
 * irregular blocks, and a kind that matches no case gives 0.
 */
#include "app/ViewKinds.h"

int ViewKindCommand(int kind)
{
    static constexpr int kEpR[] = {5004, 5005, 5000, 5001, 5002, 5003, 5006, 5007}; // kinds 53 .. 60
    static constexpr int kKaraoke[] = {197,  198,   199,   9262,  9253,  9260,  9231,
                                       9274, 11027, 11028, 11029, 11030, 11031, 11032}; // kinds 64 .. 77
    if (kind == 0)
        return 251;
    if (kind >= 1 && kind <= 40)
        return 210 + kind;
    if (kind >= 53 && kind <= 60)
        return kEpR[kind - 53];
    // Kind 67 reads entry 3, command 9262.
    if (kind >= 64 && kind <= 77)
        return kKaraoke[kind - 64];
    if (kind == 78)
        return 6049;
    if (kind == 79)
        return 6050;
    return 0;
}
