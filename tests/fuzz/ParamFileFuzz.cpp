// Analysis and synthesis parameter files through their reader (the first byte picks the kind), and
// every set read written back by its writer: the file written must read back without a wrong line into
// the same set, id by id, and writing that set again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "core/ParamFile.h"
#include "core/ParamKeywords.h"
#include "core/ParamSetList.h"
#include "core/WholeFile.h"
#include "support/ParamSetCompare.h"

namespace {

template <typename Set> std::string Write(const Set& set)
{
    const std::string& path = fuzzsupport::ScratchFile(".params");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    int written;
    if constexpr (std::is_same_v<Set, CSynthesisParams>)
        written = CParamFile::WriteSynthesisParams(&set, file);
    else
        written = CParamFile::WriteAnalysisParams(&set, file);
    std::fclose(file);
    std::string bytes;
    if (written != 0 || !wholefile::Read(path.c_str(), &bytes))
        std::abort();
    return bytes;
}

template <typename Set> void CheckRoundTrip(const Set& set, int kind)
{
    const std::string bytes = Write(set);
    const std::string& path = fuzzsupport::ScratchFile(".params");
    const CParamFile file(path.c_str(), kind);
    CParamSetList back(kind);
    CParamFile::ParseReport report;
    if (kind == CParamSetList::kAnalysis)
        file.ParseParams(bytes, AnalysisKeywords, AnalysisKeywordTypes, kAnalysisKeywordCount, &back, &report);
    else
        file.ParseParams(bytes, SynthesisKeywords, SynthesisKeywordTypes, kSynthesisKeywordCount, &back, &report);
    const Set* read = nullptr;
    if constexpr (std::is_same_v<Set, CSynthesisParams>)
        read = back.GetSynthesisSet(0);
    else
        read = back.GetAnalysisSet(0);
    if (report.wrongLines != 0 || back.GetCount() != 1 || !read)
        std::abort(); // the writer wrote a line its reader refuses, or more than one set
    if (!testsupport::FirstParamDifference(*read, set).empty())
        std::abort(); // a parameter changed on its way through the file
    if (Write(*read) != bytes)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    if (size == 0)
        return 0;
    const int kind = data[0] % 2 ? CParamSetList::kSynthesis : CParamSetList::kAnalysis;
    const std::string& path = fuzzsupport::InputFile(data + 1, size - 1, ".txt");
    CParamFile file(path.c_str(), kind);
    std::unique_ptr<CParamSetList> list;
    if (file.ReadParams(&list) != 0 || !list)
        return 0;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (kind == CParamSetList::kSynthesis)
            CheckRoundTrip(*list->GetSynthesisSet(i), kind);
        else
            CheckRoundTrip(*list->GetAnalysisSet(i), kind);
    }
    return 0;
}
