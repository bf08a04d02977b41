// The messages of one rendering: each distinct text goes to the message sink once; its repeats are
// only counted, and the counts go to the log (standard error) when the rendering ends, so a synthesis
// never stacks modal boxes. Owned by a player or a junction's owner; Begin starts a new rendering.
#pragma once

#include <map>
#include <string>

class CRenderMessages {
public:
    CRenderMessages() = default;
    ~CRenderMessages() { Begin(); }
    CRenderMessages(const CRenderMessages&) = delete;
    CRenderMessages& operator=(const CRenderMessages&) = delete;

    // The text in an OK box the first time in this rendering; later only counted.
    void Report(const std::string& text);
    // Logs the repeat counts of the rendering that ends and forgets every text.
    void Begin();
    // How many times the text was reported since Begin (0 when never).
    int GetCount(const std::string& text) const;

private:
    std::map<std::string, int> counts_;
};
