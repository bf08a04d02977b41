// The ".ttcfg" configuration and the trained-model text file of the expression model.
#include <cmath>

#include "core/StringFormat.h"
#include "core/WholeFile.h"
#include "karaoke/ExpressionModel.h"
#include "karaoke/TextScanner.h"

namespace {

// Ample for what ModelNumber writes: the longest "%.12g" form, such as -1.23456789012e-308, has 19
// characters.
constexpr std::size_t kMaxNumberWord = 64;

// "%.12g"; a non-finite number as "inf", "-inf", "nan" or "-nan", which read back as written (the
// words "1.#INF" and "1.#IND" of other writers read as the lowest float).
std::string ModelNumber(double v)
{
    // NaN compares false with everything, so its sign has to come from signbit and not from v < 0.
    if (std::isnan(v))
        return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    // Twelve significant digits bring a float back exactly, but round the doubles of the vector
    // tables: 1/3 is written as 0.333333333333.
    return FormatString("%.12g", v);
}

bool ReadNumber(CTextScanner& in, double* v)
{
    std::string word;
    if (!in.Word(&word, kMaxNumberWord))
        return false;
    *v = ParseModelNumber(word);
    return true;
}

// Weights, means and deviations are floats, while vector tables hold doubles and use ReadNumber
// directly. The lowest float passes through the double unchanged.
bool ReadFloat(CTextScanner& in, float* v)
{
    double d = 0.0;
    if (!ReadNumber(in, &d))
        return false;
    *v = static_cast<float>(d);
    return true;
}

// A count read from the file that the rest of the file can hold (each item takes at least
// bytesPerItem characters) and that lies within [0, limit].
bool ReadCount(CTextScanner& in, int* count, std::size_t bytesPerItem, long long limit)
{
    if (!in.Int(count) || *count < 0 || *count > limit)
        return false;
    // Keeps a short file from asking for a huge allocation. With 3100 characters left and 30 per
    // item, 103 items pass and 104 are refused. Dividing avoids the overflow a product could have,
    // and the negative test above must come first because of the cast to an unsigned type.
    return static_cast<std::size_t>(*count) <= in.Remaining() / bytesPerItem;
}

// Skips label 0, the "null" label, unless it is the only one. Writer and reader both start here;
// if they differed, every following label would be read into the wrong place.
int FirstWrittenLabel(const CExpressionRegionType& type)
{
    return type.GetLabelCount() > 1 ? 1 : 0;
}

} // namespace

// Writes the words in the exact order ParseConfiguration expects them, so a change to one needs
// the same change in the other.
std::string CExpressionModel::FormatConfiguration() const
{
    std::string out = "TrainPath " + TrainPath + "\nTestPath " + TestPath + "\n";
    for (const CExpressionRegionType& type : types) {
        out += "#" + type.name + "\n";
        out += FormatString("\tnSpaces %d\n", type.GetSpaceCount());
        for (int k = 0; k < type.GetSpaceCount(); ++k) {
            const CFeatureSpace& space = type.spaces[static_cast<std::size_t>(k)];
            // The space number is for the reader of the text only: the parser skips it and numbers
            // the spaces by their order.
            out += FormatString("\t\t#space=%d nFeatures=%d nGaussians=%d cov=%d\n", k, space.featureCount,
                                space.gaussianCount, space.fullCovariance ? 1 : 0);
            // Features are stored by name, not by index; the parser looks the index up again.
            for (int f = 0; f < space.featureCount; ++f)
                out += FormatString("\t\t\t%s %d\n", GetFeatureName(space.GetFeatureIndex(f)), space.GetValueCount(f));
        }
        out += FormatString("\tnVectors %d\n", type.GetVectorCount());
        for (const CFeatureVector& vector : type.vectors) {
            // Two spaces 0 and 1 give "#vector nSpaces=2 [ 0 1  ]". The indices refer to the
            // spaces of the same type.
            out += FormatString("\t\t#vector nSpaces=%d [ ", vector.spaceCount);
            for (int index : vector.spaceIndices)
                out += FormatString("%d ", index);
            out += " ]\n";
        }
    }
    return out;
}

int CExpressionModel::WriteConfiguration(const std::string& path) const
{
    return wholefile::Write(path.c_str(), FormatConfiguration()) ? 0 : 1;
}

int CExpressionModel::ReadConfiguration(const std::string& path)
{
    std::string text;
    if (!wholefile::Read(path.c_str(), &text))
        return 1;
    return ParseConfiguration(text);
}

int CExpressionModel::ParseConfiguration(const std::string& text)
{
    CTextScanner in(text);
    // All parsing goes into a copy that replaces the model only after the last check, so any
    // return of 1 leaves the model untouched. The copy also brings along the type and label names,
    // which this file does not set.
    CExpressionModel next = *this;
    if (!in.Match("TrainPath") || !in.WordOnLine(&next.TrainPath, kMaxPath) || !in.Match(" TestPath") ||
        !in.WordOnLine(&next.TestPath, kMaxPath))
        return 1;
    long long mixtureValues = 0, tableValues = 0;
    // The loop runs over the types the model already has, so the text needs a section for each of
    // them in the same order. The section name is skipped without being compared.
    for (CExpressionRegionType& type : next.types) {
        int nSpaces = 0, nVectors = 0;
        // The 30 is a lower bound for the text of one space, whose fixed words and four numbers
        // take more than that.
        if (!in.SkipWord() || !in.Match(" nSpaces") || !ReadCount(in, &nSpaces, 30, 1 << 20))
            return 1;
        type.AllocateSpaces(nSpaces);
        for (CFeatureSpace& space : type.spaces) {
            int nFeatures = 0, nGaussians = 0, cov = 0;
            if (!in.Match(" #space=") || !in.SkipWord() || !in.Match(" nFeatures=") ||
                !ReadCount(in, &nFeatures, 4, 1 << 20) || !in.Match(" nGaussians=") || !in.Int(&nGaussians) ||
                nGaussians < 0 || nGaussians > kMaxGaussians || !in.Match(" cov=") || !in.Int(&cov))
                return 1;
            // Sizes the feature list, so it comes before the indices and value counts are set by
            // position.
            space.SetFeatureCount(nFeatures);
            space.gaussianCount = nGaussians;
            space.fullCovariance = cov > 0 ? 1 : 0;
            for (int f = 0; f < nFeatures; ++f) {
                std::string name;
                int count = 0;
                if (!in.Word(&name, kMaxName) || !in.Int(&count) || count < 0 || count > kMaxValueCount)
                    return 1;
                const int index = FindFeatureIndex(name);
                if (index < 0)
                    return 1;
                space.SetFeatureIndex(f, index);
                space.SetValueCount(f, count);
            }
            // The dimension must be brought up to date after the value counts are known, as the
            // size check and the mixtures below depend on it.
            space.UpdateDimension();
            // Each dimension of a Gaussian has a mean and a deviation, hence the 2. Dimension 10
            // with 8 Gaussians and 6 labels adds 960. The sum runs over all types and is checked
            // before any mixture is allocated; 2LL keeps the product in 64 bits.
            mixtureValues += 2LL * space.dimension * space.gaussianCount * type.GetLabelCount();
            if (mixtureValues > kMaxMixtureValues)
                return 1;
        }
        if (!in.Match(" nVectors") || !ReadCount(in, &nVectors, 12, 1 << 20))
            return 1;
        type.AllocateVectors(nVectors);
        for (CFeatureVector& vector : type.vectors) {
            int n = 0;
            if (!in.Match(" #vector nSpaces=") || !ReadCount(in, &n, 2, 1 << 20) || !in.Match(" ["))
                return 1;
            std::vector<int> indices(static_cast<std::size_t>(n));
            // The index must lie within this type's spaces, since the evaluation and the writer
            // use it on the list without a check.
            for (int& index : indices)
                if (!in.Int(&index) || index < 0 || index >= nSpaces)
                    return 1;
            if (!in.Match(" ]"))
                return 1;
            // Needs the finished spaces, because the table size follows from their Gaussian
            // counts. The limit passed in applies to this vector, the sum below to all vectors of
            // the model.
            if (!vector.Configure(n, indices.data(), type.spaces, type.GetLabelCount(), kMaxTableValues))
                return 1;
            // One table per label: a table size of 32 with 6 labels adds 192.
            tableValues += static_cast<long long>(vector.tableSize) * type.GetLabelCount();
            if (tableValues > kMaxTableValues)
                return 1;
        }
        // Done for every label, "null" included, once all spaces of the type have their final
        // sizes.
        for (CExpressionLabel& label : type.labels)
            label.AllocateMixtures(type);
    }
    *this = std::move(next);
    return 0;
}

std::string CExpressionModel::FormatTrainedModel() const
{
    std::string out;
    for (const CExpressionRegionType& type : types) {
        out += "#" + type.name + "\n";
        for (int l = FirstWrittenLabel(type); l < type.GetLabelCount(); ++l) {
            const CExpressionLabel& label = type.GetLabel(l);
            out += "\t" + label.name + "\n";
            for (int s = 0; s < type.GetSpaceCount(); ++s) {
                const CFeatureSpace& space = type.spaces[static_cast<std::size_t>(s)];
                // The number after "nFeatures" is the count of Gaussians; ParseTrainedModel
                // compares it with the same field.
                out += FormatString("\t\tspace nFeatures=%d nDimensions=%d\n", space.gaussianCount, space.dimension);
                for (int g = 0; g < space.gaussianCount; ++g) {
                    // A label without allocated mixtures is written as zeros, so that the text
                    // still has as many numbers as the reader expects.
                    const bool held = s < static_cast<int>(label.mixtures.size()) &&
                                      g < static_cast<int>(label.mixtures[static_cast<std::size_t>(s)].size());
                    const CExpressionLabel::Gaussian empty;
                    const CExpressionLabel::Gaussian& gauss = held ? label.GetGaussian(s, g) : empty;
                    out += "\t\t\tgauss  weight " + ModelNumber(gauss.weight) + "\n";
                    for (int d = 0; d < space.dimension; ++d) {
                        // The test on the mean also covers the deviation, so both lists must have
                        // the same length.
                        const bool in = d < static_cast<int>(gauss.mean.size());
                        out += "\t\t\t\t" + ModelNumber(in ? gauss.mean[static_cast<std::size_t>(d)] : 0.0f) + " " +
                               ModelNumber(in ? gauss.deviation[static_cast<std::size_t>(d)] : 0.0f) + "\n";
                    }
                }
            }
            for (const CFeatureVector& vector : type.vectors) {
                // Splits the table by the Gaussian count of the last space. With spaces of 3 and 4
                // Gaussians and 12 entries, c is 4 and n is 3, which gives "vector 3 x 4" and four
                // lines of three. A count of 0 makes n 0 and writes no lines.
                const int c = vector.spaceCount > 0
                                  ? type.spaces[static_cast<std::size_t>(vector.spaceIndices.back())].gaussianCount
                                  : 1;
                const int n = c > 0 ? vector.tableSize / c : 0;
                out += FormatString("\t\tvector %d x %d\n", n, c);
                const bool held = l < static_cast<int>(vector.tables.size());
                for (int row = 0; row < c && n > 0; ++row) {
                    out += "\t\t\t";
                    // The index row * n + j simply runs through the table from start to end, so
                    // the line breaks are layout and the reader can ignore them.
                    for (int j = 0; j < n; ++j)
                        out += ModelNumber(held ? vector.Table(l)[static_cast<std::size_t>(row * n + j)] : 0.0) + " ";
                    out += "\n";
                }
            }
        }
    }
    return out;
}

int CExpressionModel::WriteTrainedModel(const std::string& path) const
{
    return wholefile::Write(path.c_str(), FormatTrainedModel()) ? 0 : 1;
}

int CExpressionModel::ReadTrainedModel(const std::string& path)
{
    std::string text;
    if (!wholefile::Read(path.c_str(), &text))
        return 1;
    return ParseTrainedModel(text);
}

int CExpressionModel::ParseTrainedModel(const std::string& text)
{
    CTextScanner in(text);
    // A copy again, for the same reason as in ParseConfiguration: a mismatch late in the text must
    // not leave half of the values loaded.
    CExpressionModel next = *this;
    for (CExpressionRegionType& type : next.types) {
        // The name in the file replaces the one in the model. Which type a section belongs to is
        // decided by its position, and the same holds for the labels below.
        if (!in.Match(" #") || !in.Word(&type.name, kMaxName))
            return 1;
        for (int l = FirstWrittenLabel(type); l < type.GetLabelCount(); ++l) {
            CExpressionLabel& label = type.GetLabel(l);
            if (!in.Word(&label.name, kMaxName))
                return 1;
            // The Gaussians are written in place, so the label needs one mixture per space before
            // GetGaussian is called.
            if (label.mixtures.size() != type.spaces.size())
                label.AllocateMixtures(type);
            for (int s = 0; s < type.GetSpaceCount(); ++s) {
                const CFeatureSpace& space = type.spaces[static_cast<std::size_t>(s)];
                int gaussians = 0, dimensions = 0;
                // Both counts must equal the configuration, because the loops below use them to
                // index lists that were sized from it.
                if (!in.Match(" space nFeatures=") || !in.Int(&gaussians) || !in.Match(" nDimensions=") ||
                    !in.Int(&dimensions) || gaussians != space.gaussianCount || dimensions != space.dimension)
                    return 1;
                for (int g = 0; g < gaussians; ++g) {
                    CExpressionLabel::Gaussian& gauss = label.GetGaussian(s, g);
                    // The two skipped words are "gauss" and "weight".
                    if (!in.SkipWord() || !in.SkipWord() || !ReadFloat(in, &gauss.weight))
                        return 1;
                    // Mean and deviation alternate, one pair per dimension, as FormatTrainedModel
                    // writes them.
                    for (int d = 0; d < dimensions; ++d)
                        if (!ReadFloat(in, &gauss.mean[static_cast<std::size_t>(d)]) ||
                            !ReadFloat(in, &gauss.deviation[static_cast<std::size_t>(d)]))
                            return 1;
                }
            }
            for (CFeatureVector& vector : type.vectors) {
                // The two sizes are skipped; how many numbers follow is known from the table
                // itself.
                if (!in.Match(" vector") || !in.SkipWord() || !in.Match(" x") || !in.SkipWord())
                    return 1;
                // Without a table for this label, Table must not be called, so the text is
                // refused.
                if (l >= static_cast<int>(vector.tables.size()))
                    return 1;
                // Fills the table in index order.
                for (double& value : vector.Table(l))
                    if (!ReadNumber(in, &value))
                        return 1;
            }
        }
    }
    *this = std::move(next);
    return 0;
}
