// Evaluation of the Gaussian mixtures and vector tables of an expression model: the value of one
// Gaussian (its worst dimension decides), of a label's mixture in one space, and the probability
// of a region under a vector's table over the joint choice of a Gaussian per space.
#pragma once

#include <vector>

class CExpressionLabel;
class CFeatureSpace;
class CFeatureVector;

// exp(-0.5 q) with q the largest squared z of the dimensions (a zero deviation scales by 10000).
double EvaluateGaussian(const CExpressionLabel& label, int space, int gaussian, const double* values);
// Sum of weight * value over the space's Gaussians whose value is above 0.
double EvaluateMixture(const CExpressionLabel& label, int space, const double* values);
// One step of the walk over the vector's spaces (depth d takes the Gaussians of space d; values
// start at space d's Gaussian values). Linear: *accumulator += product * table entry; log:
// *accumulator = max(*accumulator, sum of log10 values + log10 entry). *cursor advances by stride
// after the last space's loop.
void CombineSpaceProbabilities(const CFeatureVector& vector, const std::vector<CFeatureSpace>& spaces,
                               double* accumulator, double prefix, const double* values, const double** cursor,
                               int stride, int depth, bool log);
// The top-level call over label's table: 0 (linear) or the lowest float (log) when the table is
// absent or untrained (all zero).
double EvaluateVector(const CFeatureVector& vector, const std::vector<CFeatureSpace>& spaces, int label,
                      const double* values, bool log);
