// A unit of the voice database: the templates (PhUs) of one phoneme within a category, all stored in the
// unit's own file. `id` is the phoneme's index in the database's phonetic dictionary (the end phoneme for
// articulation units). The unit owns its PhUs.
#pragma once

#include <cstdint>
#include <string>

#include "core/ChunkArray.h"

class CPhU;

class CTemplateUnit : public CChunkArray {
public:
    explicit CTemplateUnit(int tag);

    // Body: id (4 bytes); the kinds append their fields. 1 without an open file.
    int WriteBody(CChunkFile* file) override;
    int ReadBody(CChunkFile* file) override;

    // Orders the PhUs where the kind keeps them sorted; here nothing. Returns 0.
    virtual int SortPhUs() { return 0; }
    // 1 when slot index holds no PhU; else the PhU's key and 0.
    int GetPhUKey(int index, float* key) const;
    // The smallest and largest key (+/-3.4028235e38 without PhUs); 1 at the first empty slot.
    virtual int GetKeyRange(float* min, float* max) const;
    CPhU* GetPhU(int index) const;
    // The unit's own file (its folder path without the separator).
    std::string GetUnitFile() const;

protected:
    // Writes header (tag and the length of the last write), the two container flags and the body at the
    // start of the unit's file, in place; the PhUs after them stay as they are. 0, or 1 when the unit was
    // never stored or its file cannot be opened or written (with a message naming the file).
    int RewriteUnitHeader();
    // Sorts the PhUs by ascending key.
    void SortByKey();

public:
    int32_t id = -1;
};
