/*
 * Sets up the owning container that the database's categories share, and finds a child by numeric
 * id whichever of the two id-carrying types it has.
 */
#include "singerdb/TemplateCategory.h"

#include "singerdb/TemplateUnit.h"
#include "singerdb/TimbreModel.h"

CTemplateCategory::CTemplateCategory(int tag) : CChunkArray(tag, /*ownsChildren=*/1, 0, 4)
{
    SetFolderMode(1);
}

CChunk* FindChildById(const CChunkArray* parent, int id)
{
    if (!parent)
        return nullptr;
    // Children of other types match neither cast and are passed over.
    for (int i = 0; i < parent->GetChildCount(); ++i) {
        CChunk* child = parent->GetChildAt(i);
        if (const auto* unit = dynamic_cast<const CTemplateUnit*>(child); unit && unit->id == id)
            return child;
        if (const auto* model = dynamic_cast<const CTimbreModel*>(child); model && model->id == id)
            return child;
    }
    return nullptr;
}
