// A scatter plot of the codebook generation dialog: the training vectors of a stream's two dimensions as
// white pixels on black (a background image built once from the collection until it is invalidated),
// with the trainer's codewords as outlined squares around red dots. The dialog sets the trainer,
// collection, dimensions and selector (all borrowed) and paints on the GUI thread.
#pragma once

#include <vector>

#include "platform/Image.h"
#include "platform/qt/PlotSurface.h"

class CCodebookTrainer;
class CSmsFile;

class CCodewordDisplayCtrl : public platform::SurfaceClient {
public:
    const CCodebookTrainer* m_pTrainer = nullptr;
    const CSmsFile* m_pCollection = nullptr;
    int m_DimensionA = -1; // x axis; -1 none
    int m_DimensionB = -1; // y axis; -1 the same as a
    unsigned char m_Selector = 255;
    // Codewords of m_CodewordDimension values each, painted in place of the trainer's when no trainer
    // is set (a copy a worker reported, so painting never reads a trainer that is training). A mel
    // display of dimensions at or beyond that dimension draws nothing.
    std::vector<std::vector<double>> m_Codewords;
    int m_CodewordDimension = 0;

    void InvalidateBackground() { ready_ = false; }
    bool IsBackgroundReady() const { return ready_; }
    // Paints the whole control of the given size (building the background when it is not ready).
    void Draw(platform::Painter& painter, int width, int height);
    void onPaint(platform::Painter& painter, const platform::Rect& update) override { Draw(painter, width_, height_); }
    void onResize(int width, int height) override
    {
        width_ = width;
        height_ = height;
        ready_ = false;
    }

private:
    void BuildBackground(int width, int height);

    platform::Image background_;
    bool ready_ = false;
    int width_ = 0;
    int height_ = 0;
};
