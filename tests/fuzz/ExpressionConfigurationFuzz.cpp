// Expression model configurations (".ttcfg"): the file read, then written back; what was written reads
// back to a configuration that writes the same text (paths, spaces with their features, Gaussian counts
// and covariance flags, vectors), and the trained-model text of it is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "karaoke/ExpressionModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Setup();
    CExpressionModel model;
    if (model.ReadConfiguration(fuzzsupport::InputFile(data, size, ".ttcfg")) != 0)
        return 0;
    const std::string text = model.FormatConfiguration();
    CExpressionModel back;
    if (back.ParseConfiguration(text) != 0 || back.FormatConfiguration() != text ||
        back.FormatTrainedModel() != model.FormatTrainedModel())
        std::abort();
    return 0;
}
