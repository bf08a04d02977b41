// A category of the voice database: an identifier the user names, or a begin phoneme for articulations.
// It keeps one unit per phoneme, each unit in a file of its own in the category's folder; it owns them.
#pragma once

#include "core/ChunkArray.h"

class CTemplateCategory : public CChunkArray {
public:
    explicit CTemplateCategory(int tag);
};

// The first child of parent, in child order, whose id (a template unit's or a timbre model's) equals id;
// null when there is none or parent is null.
CChunk* FindChildById(const CChunkArray* parent, int id);
