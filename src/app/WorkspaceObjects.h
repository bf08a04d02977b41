// Objects of the layers above the application shell that a workspace owns: the phonetic
// dictionary, the score and the karaoke heuristics. Only
// their own layer knows them whole, so the workspace holds them through LayerOwned, whose
// deleter the maker attaches, and builds the ones every new workspace gets through makers
// that their layer registers at start-up. An unregistered maker leaves the slot empty.
// Stand-in: the karaoke library lies below app, so once the karaoke classes are built the slots
// hold them as std::unique_ptr (a borrowed dictionary as a plain pointer) and the makers go;
// CSingerDB and CSingerTemplate are held so already.
#pragma once

#include <array>
#include <memory>
#include <utility>

class CExpressionRegionTrack;

// Deletes through the function the maker attached; an empty deleter only forgets (a borrowed
// object, such as a dictionary that belongs to the singer database).
struct LayerDeleter {
    void (*destroy)(void*) = nullptr;
    void operator()(void* object) const
    {
        if (object && destroy)
            destroy(object);
    }
};

template <class T> using LayerOwned = std::unique_ptr<T, LayerDeleter>;

// Takes ownership of a new object; call where T is complete.
template <class T> LayerOwned<T> AdoptLayerObject(T* object)
{
    return LayerOwned<T>(object, LayerDeleter{[](void* p) { delete static_cast<T*>(p); }});
}

template <class T, class... Args> LayerOwned<T> MakeLayerObject(Args&&... args)
{
    return AdoptLayerObject(new T(std::forward<Args>(args)...));
}

// Holds an object that someone else owns; releasing the slot leaves it alone.
template <class T> LayerOwned<T> BorrowLayerObject(T* object)
{
    return LayerOwned<T>(object, LayerDeleter{});
}

// The four region tracks of a karaoke workspace; the heuristics keep a pointer to the array.
using ExpressionRegionTracks = std::array<std::unique_ptr<CExpressionRegionTrack>, 4>;

// What a new workspace is given by the layers above (the karaoke layer registers them).
struct WorkspaceObjectMakers {
};

// The registered makers (process-wide; the start-up of each layer fills its own).
WorkspaceObjectMakers& GetWorkspaceObjectMakers();
