/*
 * Shows a phonetic dictionary as a list of units, a set of stream values and two histograms in a
 * separate stacked frame. onInitDialog reads the dictionary and the font table once, so both have
 * to be set before the dialog runs. A click on a unit then points the two histogram windows at
 * that unit's data and redraws them. CloseFrame takes the frame down on OK, on window destruction
 * and in the destructor.
 */
#include "recognition/windows/DictionaryViewDlg.h"

#include <cstdio>

#include "core/Envelope.h"
#include "gui/StackedPlotFrame.h"
#include "gui/ViewManager.h"
#include "recognition/PhoneticDictionary.h"
#include "recognition/windows/HistogramWnd.h"
#include "resources/Resources.h"
#include "resources/SegmentationDialogs.h"
#include "smsmodel/Codebook.h"

namespace {

// Draws the state as text: 0 gives "[ ] Used", any other dimension "[x] Used".
std::string UsedText(int dimension)
{
    return dimension ? "[x] Used" : "[ ] Used";
}

// Rounds to two decimals: a mean of 12.346 and a deviation of 3.5 read "Mean 12.35 , Deviation
// 3.50". A text longer than the buffer is cut to 159 characters.
std::string MeanDeviationCaption(const char* title, const CEnvelope& histogram)
{
    float mean = 0.0f, deviation = 0.0f;
    histogram.GetHistogramMeanDeviation(&mean, &deviation);
    char text[160];
    std::snprintf(text, sizeof text, "%s - Mean %.2f , Deviation %.2f", title, mean, deviation);
    return text;
}

} // namespace

CDictionaryViewDlg::CDictionaryViewDlg(platform::Window* parent)
    : platform::Dialog(resources::LoadDialog(resources::kDictionaryViewDialog), parent)
{
}

CDictionaryViewDlg::~CDictionaryViewDlg()
{
    CloseFrame();
}

// The index is the order in which onInitDialog added the windows: 0 duration, 1 energy. Gives null
// once the frame is closed, for an index out of range, and for a child of another type.
CHistogramWnd* CDictionaryViewDlg::Histogram(int i) const
{
    if (!m_pFrame || i < 0 || i >= static_cast<int>(m_pFrame->m_Children.size()))
        return nullptr;
    return dynamic_cast<CHistogramWnd*>(m_pFrame->m_Children[static_cast<size_t>(i)].get());
}

void CDictionaryViewDlg::onInitDialog()
{
    using namespace resources;
    if (m_pFontTable) {
        const std::pair<int, const char*> captions[] = {{kMelCaption, "Mel Coefficients"},
                                                        {kDeltaEnergyCaption, "Delta Energy Coefficient"},
                                                        {kDeltaMelCaption, "Delta Mel Coefficients"},
                                                        {kVoicenessCaption, "Voiceness"},
                                                        {kEnergyCaption, "Energy"}};
        for (const auto& [id, text] : captions) {
            setText(id, text);
            // The coloured label takes the rectangle of the dialog's own caption control, which
            // gets the same text.
            auto label = std::make_unique<CColorLabel>(this);
            label->m_Text = text;
            label->m_Font = m_pFontTable->GetFont(0);
            label->m_TextColour = platform::Colour::rgb(0, 0, 255);
            label->m_BackColour = platform::Colour::rgb(192, 192, 192);
            label->Surface().setGeometry(controlRect(id));
            label->Surface().show();
            // Keeps the label alive; it would otherwise be destroyed at the end of this pass.
            m_Captions.push_back(std::move(label));
        }
    }
    m_UnitList = std::make_unique<platform::ReportList>(this, kDictionaryUnitList);
    m_UnitList->setGeometry(controlRect(kDictionaryUnitList));
    m_UnitList->addColumn("Phonetic unit", false, 95);
    m_UnitList->addColumn("number of samples", true, 100);
    m_UnitList->addColumn("number of states", true, 100);
    if (m_pDictionary) {
        const auto rows = DictionaryUnitRows(*m_pDictionary);
        for (size_t r = 0; r < rows.size(); ++r) {
            // The row data is the unit's index, which OnClickUnitList passes to GetUnit, so these
            // rows have to come in the dictionary's unit order.
            const int row = m_UnitList->insertRow(-1, rows[r][0], static_cast<std::intptr_t>(r));
            m_UnitList->setCell(row, 1, rows[r][1]);
            m_UnitList->setCell(row, 2, rows[r][2]);
        }
        m_Streams = ReadDictionaryStreamValues(*m_pDictionary);
    }
    // The clicked row is ignored; the handler asks the list for its selection instead.
    m_UnitList->onClick = [this](int) { OnClickUnitList(); };
    m_UnitList->show();

    m_pFrame = std::make_unique<CStackedPlotFrame>(this);
    m_pFrame->Frame().setTitle("Train database selected files");
    m_pFrame->Frame().setGeometry(platform::Rect{500, 25, 800, 425});
    // The order here fixes the indices that Histogram takes.
    const std::pair<int, const char*> windows[] = {{0, "Duration histogram"}, {1, "Energy histogram"}};
    for (const auto& [mode, caption] : windows) {
        auto histogram = std::make_unique<CHistogramWnd>();
        histogram->Create(&m_pFrame->Frame());
        histogram->RemoveScrollBar(1);
        histogram->RemoveScrollBar(2);
        histogram->m_Mode = static_cast<unsigned char>(mode);
        histogram->m_CaptionText = caption;
        histogram->ShowWindow(true);
        m_pFrame->m_Children.push_back(std::move(histogram));
    }
    // Called once both windows are in the frame, so that the layout covers the two of them.
    m_pFrame->LayoutChildren();
    m_pFrame->Frame().show();
    for (int i = 0; i < 2; ++i)
        Histogram(i)->RedrawAll();

    // Without a dictionary these texts show whatever values m_Streams started with.
    const DictionaryStreamValues& v = m_Streams;
    setText(kMelSymbols, std::to_string(v.melSymbols));
    setText(kMelCoefficients, std::to_string(v.melCoefficients));
    setText(kDeltaEnergyUsed, UsedText(v.deltaEnergyUsed));
    setText(kDeltaEnergySymbols, std::to_string(v.deltaEnergySymbols));
    setText(kDeltaMelSymbols, std::to_string(v.deltaMelSymbols));
    setText(kDeltaMelCoefficients, std::to_string(v.deltaMelCoefficients));
    setText(kVoicenessUsed, UsedText(v.voicenessUsed));
    setText(kVoicenessSymbols, std::to_string(v.voicenessSymbols));
    setText(kEnergyUsed, UsedText(v.energyUsed));
    setText(kEnergySymbols, std::to_string(v.energySymbols));
}

void CDictionaryViewDlg::OnClickUnitList()
{
    if (!m_pDictionary || !m_UnitList)
        return;
    const std::vector<int> selected = m_UnitList->selectedRows();
    if (selected.empty())
        return;
    // Only the first selected row counts, and its unit comes from the stored row data, not from
    // the row's position.
    const int unitIndex = static_cast<int>(m_UnitList->rowData(selected.front()));
    const PhoneticUnit* unit = m_pDictionary->GetUnit(unitIndex);
    CHistogramWnd* duration = Histogram(0);
    CHistogramWnd* energy = Histogram(1);
    if (!unit || !duration || !energy)
        return;
    // The windows receive plain pointers into the unit, so the dictionary has to outlive their
    // use. A unit without a histogram sets null here.
    duration->m_pHistogram = unit->durationHistogram.get();
    if (unit->durationHistogram)
        duration->m_CaptionText = MeanDeviationCaption("Duration histogram", *unit->durationHistogram);
    energy->m_pHistogram = unit->energyHistogram.get();
    if (unit->energyHistogram)
        energy->m_CaptionText = MeanDeviationCaption("Energy histogram", *unit->energyHistogram);
    // Hands over the address of the codebook's energy stream, not a copy, so it too depends on the
    // dictionary staying alive.
    if (const CCodebook* codebook = m_pDictionary->GetCodebook())
        energy->m_pEnergyCodewords = &codebook->GetStream(CCodebook::Energy);
    // Redrawn last, when histogram, caption and codewords all belong to the new unit.
    duration->RedrawAll();
    energy->RedrawAll();
}

void CDictionaryViewDlg::onOK()
{
    CloseFrame();
    endDialog(platform::kIdOk);
}

void CDictionaryViewDlg::onDestroy()
{
    CloseFrame();
}

// May be called repeatedly: the first call resets the pointer and later ones return at once.
void CDictionaryViewDlg::CloseFrame()
{
    if (!m_pFrame)
        return;
    // Emptied first, so that destroying the window can't call back into a dialog that is closing.
    m_pFrame->m_NotifyWindow = nullptr;
    m_pFrame->DestroyWindow();
    m_pFrame.reset();
}
