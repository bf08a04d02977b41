// The container chunk ("ARR "): children inline in its record, lazily (left in the file
// behind CEmptyChunk placeholders), or in folder mode (one file per child in a folder, the
// array's own record in the file named after the folder with ".dat" appended).
// With the owns-children flag the array destroys its children; RemoveChild hands a child
// back without destroying it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Chunk.h"

class CChunkSaveJournal;

class CChunkArray : public CChunk {
public:
    CChunkArray(int tag, int ownsChildren, int initialCapacity, int growStep);
    ~CChunkArray() override;

    // The registered factory of "ARR ": owns its children, growth step 4.
    static std::unique_ptr<CChunk> CreateObject();

    int Write(CChunkFile* file) override;
    int Read(CChunkFile* file) override;
    // Writes the array into its ".dat" file when it needs saving: 0, or 1 when the file
    // cannot be written (the old file then stays as it was) or the tree's root names no base
    // folder (nothing is then written or deleted).
    int SaveFile(int legacyFlag) override;
    // 1 when any child is deleted (the array's own flag is not consulted).
    int IsDeleted() override;
    // 1 when the array is modified or any child needs saving.
    int NeedsSave() override;

    // Appends the child and makes the array its parent; the new index, or -1 for null.
    virtual int AddChild(CChunk* child);
    // Removes the child without destroying it; 0, or 2 for an index out of range.
    virtual int RemoveChild(int index);

    // The first child of that exact name; null for a null name or none.
    CChunk* FindChild(const char* name) const;
    int IndexOfChild(const CChunk* child) const;
    CChunk* GetChildAt(int index) const;
    int GetChildCount() const { return static_cast<int>(children_.size()); }
    void Reserve(int capacity);

    int IsLazy() const { return lazy_; }
    void SetLazy(int lazy) { lazy_ = lazy; }
    void SetFolderMode(int folderMode) { folderMode_ = folderMode; }
    // For an array in folder mode: its ".dat" file open for reading, in a context that
    // closes it when destroyed; null otherwise.
    std::unique_ptr<CChunkFile> OpenDatFile();

private:
    int WriteFolderChildren();
    int WriteFolderChildren(CChunkSaveJournal& save);
    // Writes the array's own record (P + ".dat") and, through it, its children into the save's journal.
    int WriteDatFile(int legacyFlag, CChunkSaveJournal& save);
    int WriteInlineChildren(CChunkFile* file);
    int ReadFolderChildren(CChunkFile* file);
    int ReadInlineChildren(CChunkFile* file, int end);
    // The array's path without its trailing separator.
    std::string GetFolder() const;
    // False when the root of the tree has no name that a folder path could be built on.
    bool HasBaseFolder() const;

    int lazy_ = 0;
    std::vector<CChunk*> children_; // owned when ownsChildren_ is set
    int growStep_;
    int ownsChildren_;
};
