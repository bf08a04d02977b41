// Expression model configurations (".ttcfg"): the file read, then written back.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "karaoke/ExpressionModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    CExpressionModel model;
    if (model.ReadConfiguration(fuzzsupport::InputFile(data, size, ".ttcfg")) == 0) {
        model.FormatConfiguration();
        model.FormatTrainedModel();
    }
    return 0;
}
