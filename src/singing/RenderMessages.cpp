/*
 * Counts reports in a map keyed by the exact message text, which Report fills and Begin logs and
 * empties.
 */
#include "singing/RenderMessages.h"

#include <cstdio>

#include "platform/MessageSink.h"

void CRenderMessages::Report(const std::string& text)
{
    // operator[] starts a new text at 0, so its first report makes 1.
    if (++counts_[text] == 1)
        platform::messages().show(text, platform::Buttons::Ok);
}

void CRenderMessages::Begin()
{
    for (const auto& [text, count] : counts_)
        if (count > 1)
            std::fprintf(stderr, "%s (%d times in one rendering)\n", text.c_str(), count);
    counts_.clear();
}

int CRenderMessages::GetCount(const std::string& text) const
{
    const auto it = counts_.find(text);
    return it == counts_.end() ? 0 : it->second;
}
