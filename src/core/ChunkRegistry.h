// The chunk tag registry: the fixed, ordered table of every tag the system stores, each with
// the factory that makes a default object of its class. Each library fills the factories of
// its own classes from its Register...Chunks() function at start-up, before any chunk is read
// (core: RegisterCoreChunks in core/CoreChunks.h); the table itself never changes.
#pragma once

#include <memory>

class CChunk;
class CChunkFile;

// Makes a new default object of one chunk class.
using ChunkFactory = std::unique_ptr<CChunk> (*)();

struct CChunkRegistration {
    int tag;
    ChunkFactory factory; // null until the tag's library registers it
};

class CChunkRegistry {
public:
    static constexpr int kTagCount = 38;

    // Fills the factory of a tag of the table; 0, or 1 for a tag outside the table.
    // Called at start-up only (not thread-safe); filling a tag again replaces its factory.
    static int SetFactory(int tag, ChunkFactory factory);
    // The entry of a tag whose factory is filled, or null.
    static const CChunkRegistration* Find(int tag);
    // A new object of the tag's class, or null for a tag outside the table or not filled.
    static std::unique_ptr<CChunk> Create(int tag);
    // Peeks at the next record and returns a new object of its tag's class, the file
    // positioned back at the record's start; null for an unregistered tag, and for a
    // header that does not fit (then the file's error flag is set).
    static std::unique_ptr<CChunk> ReadChunk(CChunkFile* file);
    // The table in search order.
    static int GetTagAt(int index);
};
