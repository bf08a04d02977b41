/*
 * Keeps one process-wide map from id to picture, with each access under one mutex. The
 * registration calls fill an entry, and get resolves it lazily: stored pixels first, then one run
 * of the draw function whose result is cached, then a grey image.
 */
#include "platform/ImageBook.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
struct Entry {
    int width = 0, height = 0;
    Image image;
    std::function<Image()> draw;
};
std::mutex bookMutex;
std::map<int, Entry>& book()
{
    static std::map<int, Entry> b;
    return b;
}
}  // namespace

void ImageBook::registerSize(int id, int width, int height)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    // Creates a missing entry but keeps the image or draw function of an existing one; the other
    // two registrations replace the entry whole.
    Entry& e = book()[id];
    e.width = width;
    e.height = height;
}

void ImageBook::registerImage(int id, const Image& image)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    book()[id] = Entry{image.width(), image.height(), image, {}};
}

void ImageBook::registerPicture(int id, int width, int height, std::function<Image()> draw)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    book()[id] = Entry{width, height, Image(), std::move(draw)};
}

Image ImageBook::get(int id)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    auto it = book().find(id);
    if (it == book().end())
        return Image();
    Entry& e = it->second;
    if (e.image.isNull() && e.draw) {
        // Runs with bookMutex held, so the draw function must not call ImageBook, whose methods
        // lock the same non-recursive mutex.
        Image drawn = e.draw();
        // A picture is kept only in its registered size.
        if (drawn.width() == e.width && drawn.height() == e.height)
            e.image = std::move(drawn);
        // Cleared after a size mismatch too: a 16x15 result for a registered 16x16 is discarded,
        // and later calls get the grey image without drawing again.
        e.draw = nullptr;
    }
    if (!e.image.isNull())
        return e.image;
    return Image(e.width, e.height, kStandInGrey);
}

bool ImageBook::has(int id)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    return book().count(id) != 0;
}

std::vector<int> ImageBook::ids()
{
    std::lock_guard<std::mutex> lock(bookMutex);
    std::vector<int> out;
    for (const auto& [id, entry] : book())
        out.push_back(id);
    return out;
}

}  // namespace platform
