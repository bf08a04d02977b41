// The menu command of each view kind: checked while a view of the kind is open.
#pragma once

// 251 for kind 0, 210 + kind for kinds 1 .. 40, the EpR, karaoke and right-channel commands
// for theirs; 0 for the kinds without one and for kinds outside 0 .. 79.
int ViewKindCommand(int kind);
