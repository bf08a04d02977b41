#include "core/ParamKeywords.h"

std::string DecodeParamKeyword(const char* keyword)
{
    std::string out = keyword ? keyword : "";
    // A plain marker gives the key 0, which leaves the keyword unchanged.
    const char key = static_cast<char>(kKeywordTableStart[0] ^ 'E');
    if (key != 0) {
        for (char& c : out)
            c = static_cast<char>(c ^ key);
    }
    return out;
}
