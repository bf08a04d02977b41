#include "platform/ImageBook.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
struct Entry {
    int width = 0, height = 0;
    Image image;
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
    Entry& e = book()[id];
    e.width = width;
    e.height = height;
}

void ImageBook::registerImage(int id, const Image& image)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    book()[id] = Entry{image.width(), image.height(), image};
}

Image ImageBook::get(int id)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    auto it = book().find(id);
    if (it == book().end())
        return Image();
    if (!it->second.image.isNull())
        return it->second.image;
    return Image(it->second.width, it->second.height, kStandInGrey);
}

bool ImageBook::has(int id)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    return book().count(id) != 0;
}

}  // namespace platform
