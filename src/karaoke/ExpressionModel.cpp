#include "karaoke/ExpressionModel.h"

int CExpressionModel::RegionType::FindLabel(const std::string& label) const
{
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i] == label)
            return static_cast<int>(i);
    return -1;
}

CExpressionModel::CExpressionModel()
{
    InitTaxonomy();
}

void CExpressionModel::InitTaxonomy()
{
    types = {
        {"attack", {"null", "normal", "glissando", "scoopfry", "scoopup", "up"}},
        {"sustain", {"null", "normal", "fall_down", "up", "vibrato"}},
        {"vibrato", {"null", "normal"}},
        {"release", {"null", "normal", "fall_down", "up"}},
        {"transition",
         {"null", "normal", "normal_up", "normal_down", "portamento_up", "portamento_down", "scoop_up", "scoop_down"}},
        {"silence", {"null", "normal", "aspiration"}},
    };
    typeCount = static_cast<int>(types.size());
}

int CExpressionModel::FindTypeIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i].name == name)
            return static_cast<int>(i);
    return -1;
}

const CExpressionModel::RegionType* CExpressionModel::GetType(int index) const
{
    return index >= 0 && index < typeCount ? &types[static_cast<std::size_t>(index)] : nullptr;
}
