/*
 * Builds a note item that holds its own copy of the template name.
 */
#include "singing/NoteItem.h"

CNoteItem::CNoteItem(int kind, const double& duration, const char* name, int variant, float valueA, float valueB)
    : CTrackEvent(kNoteItem, duration), valueA_(valueA), valueB_(valueB), templateKind_(kind), variant_(variant)
{
    CopyName(name_, name);
}
