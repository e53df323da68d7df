// The overview's table: one line per unit, every cell's text shown whole.
// Each column is as wide as the widest text it can hold; the room left over
// goes to the text columns (model, serial, trips, link) alike.
#ifndef QARNEL_CHAIN_CHAIN_TABLE_H
#define QARNEL_CHAIN_CHAIN_TABLE_H

#include <QTableWidget>

#include <array>
#include <vector>

#include "chain_rows.h"

class QEvent;

class ChainTable : public QTableWidget {
public:
    explicit ChainTable(QWidget *parent);

    // One cell's text; an addressed unit's row is bold, an alarm red.
    void showCell(int row, int column, const QString &text, bool bold, bool alarm);

    // Sizes the columns for their headings, the widest values they can hold
    // (`widest`) and the texts they show now, measured in the bold font
    // (each cell's when its text is set: a step of the overview changes a
    // few cells, and measuring all of them each time cost a millisecond).
    void fitColumns(const chain_view::RowTexts &widest);

    // The height at which every row shows, with the headings and frame.
    int heightForAllRows() const;

protected:
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void spreadColumns();
    // Each shown text's width in the bold font, kept for fitColumns.
    void measureText(int row, int column, const QString &text);
    QFont boldFont() const;

    std::array<int, chain_view::kColumnCount> needed_{};
    std::vector<std::array<int, chain_view::kColumnCount>> textWidths_;  // by row, of the texts shown
};

#endif
