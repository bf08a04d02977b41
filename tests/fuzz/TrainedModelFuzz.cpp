// Trained expression models: the file read over a fixed configuration (two types with spaces and a
// vector), then written back.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "karaoke/ExpressionModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    static const CExpressionModel configured = [] {
        CExpressionModel model;
        model.ParseConfiguration(fuzzsupport::kExpressionConfiguration);
        return model;
    }();
    CExpressionModel model = configured;
    if (model.ReadTrainedModel(fuzzsupport::InputFile(data, size, ".txt")) == 0)
        model.FormatTrainedModel();
    return 0;
}
