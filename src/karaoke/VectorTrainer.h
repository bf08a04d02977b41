// Trains the table of one label of one feature vector: each labelled region adds the outer
// product of one-hot choices of its nearest Gaussian in each of the vector's spaces; the table is
// then normalised to sum 1 (left at zero, untrained, when no region found a Gaussian).
#pragma once

class CExpressionModel;
class CExpressionScoreList;
class CSmsFile;

class CVectorTrainer {
public:
    CVectorTrainer(const CSmsFile* file, const CExpressionScoreList* scores, CExpressionModel* model, int type,
                   int label, int vector)
        : file_(file), scores_(scores), model_(model), type_(type), label_(label), vector_(vector)
    {
    }
    int Train();

private:
    const CSmsFile* file_;
    const CExpressionScoreList* scores_;
    CExpressionModel* model_;
    int type_, label_, vector_;
};
