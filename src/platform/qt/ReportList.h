// A report-style list of dialogs: columns with headers, rows of text cells with one item datum each,
// multi-selection of full rows. A click the user makes is told through onClick (selection changes
// made by code are not).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Font.h"
#include "platform/qt/Window.h"

namespace platform {

class ReportList : public Window {
public:
    ReportList(Window* parent, int id);
    ~ReportList() override;

    int id() const { return id_; }
    // rightAligned: the column's cells are right-aligned; width in pixels.
    void addColumn(const std::string& header, bool rightAligned, int width);
    int columnCount() const;
    std::string header(int column) const;
    // index -1 (or beyond the rows) appends; the row's index.
    int insertRow(int index, const std::string& firstCell, std::intptr_t data = 0);
    void deleteRow(int row);
    void clear();
    int rowCount() const;
    void setCell(int row, int column, const std::string& text);
    std::string cell(int row, int column) const;
    std::intptr_t rowData(int row) const;
    void setRowData(int row, std::intptr_t data);
    // The selected rows in list order.
    std::vector<int> selectedRows() const;
    void setSelected(int row, bool selected);
    void clearSelection();
    void setFont(const Font& font);
    // As the user clicks the row (tests): the row becomes the selection (with `extend`, it is added)
    // and onClick is told.
    void clickRow(int row, bool extend = false);
    // As the user double-clicks the row or presses Return on it (tests): it becomes the selection and
    // onActivate is told.
    void activateRow(int row);

    std::function<void(int id)> onClick;
    std::function<void(int row)> onActivate;

private:
    int id_;
};

} // namespace platform
