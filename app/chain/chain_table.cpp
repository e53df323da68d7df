/*
 * Holds the overview's unit rows in a Qt table with fixed-height rows and fixed-width columns.
 * showCell creates each cell on first use and records its text's width in the bold font whenever
 * the text changes. fitColumns sizes each column to the largest of its heading, its widest
 * possible value and those recorded widths. spreadColumns then hands the viewport's spare width to
 * the four text columns. A viewport resize spreads the columns again, and a font change
 * re-measures every kept width.
 */
#include "chain_table.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <numeric>

namespace {

constexpr QRgb kAlarmColour = 0xC00000;
// Room beside the text in a cell: the style's own margin on each side, and a
// little air so that neighbouring numbers do not run together.
constexpr int kAir = 6;

// These four must match kTextColumns in spreadColumns.
bool isTextColumn(int column) {
    return column == chain_view::kColumnModel || column == chain_view::kColumnSerial ||
           column == chain_view::kColumnTrips || column == chain_view::kColumnLink;
}

}  // namespace

ChainTable::ChainTable(QWidget *parent) : QTableWidget(0, chain_view::kColumnCount, parent) {
    QStringList headings;
    for (const std::string &heading : chain_view::columnHeadings()) headings << QString::fromStdString(heading);
    setHorizontalHeaderLabels(headings);
    for (int column = 0; column < chain_view::kColumnCount; ++column) {
        // Value headings are right-aligned to line up with their right-aligned cells.
        if (chain_view::isValueColumn(column))
            horizontalHeaderItem(column)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    verticalHeader()->setVisible(false);
    // One line per unit: no wrapping, and a row is one line of the font high.
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    // A row is the bold font's height plus kAir, so a bold addressed row fits. With a font 16 px
    // high the rows are 22 px. The Fixed mode keeps it.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(boldFont()).height() + kAir);
    horizontalHeader()->setStretchLastSection(false);
    // Fixed, so only spreadColumns sets the widths.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QFont ChainTable::boldFont() const {
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void ChainTable::showCell(int row, int column, const QString &text, bool bold, bool alarm) {
    QTableWidgetItem *cell = item(row, column);
    const bool fresh = !cell;
    if (fresh) {
        cell = new QTableWidgetItem;
        // The flags leave out ItemIsEditable, so cells cannot be edited.
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cell->setTextAlignment(chain_view::isValueColumn(column) ? Qt::AlignRight | Qt::AlignVCenter
                                                                 : Qt::AlignLeft | Qt::AlignVCenter);
        setItem(row, column, cell);
    }
    // A text is measured only when it is new or changed, so a refresh that repeats a value costs
    // no measurement.
    if (cell->text() != text || fresh) {
        cell->setText(text);
        measureText(row, column, text);
    }
    if (cell->font().bold() != bold) {
        QFont font = cell->font();
        font.setBold(bold);
        cell->setFont(font);
    }
    const QBrush colour = alarm ? QBrush(QColor::fromRgb(kAlarmColour)) : QBrush();
    // A plain QBrush restores the default colour once an alarm clears. Setting it only on change
    // avoids needless item updates.
    if (cell->foreground() != colour) cell->setForeground(colour);
}

void ChainTable::measureText(int row, int column, const QString &text) {
    // textWidths_ grows on demand and is never shrunk. Rows beyond rowCount are ignored by
    // fitColumns.
    if (static_cast<std::size_t>(row) >= textWidths_.size()) textWidths_.resize(static_cast<std::size_t>(row) + 1);
    // Measured in the bold font whatever the cell's own weight, so a row that becomes addressed
    // needs no wider column.
    textWidths_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
        QFontMetrics(boldFont()).horizontalAdvance(text);
}

// A new font makes every kept width wrong: they are measured again.
void ChainTable::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) {
        for (int row = 0; row < rowCount(); ++row) {
            for (int column = 0; column < columnCount(); ++column) {
                if (const QTableWidgetItem *cell = item(row, column)) measureText(row, column, cell->text());
            }
        }
    }
    QTableWidget::changeEvent(event);
}

void ChainTable::fitColumns(const chain_view::RowTexts &widest) {
    const QFontMetrics metrics(boldFont());
    // The focus-frame margin plus one on each side, plus kAir. With a margin of 2 this gives
    // 2*(2+1)+6 = 12 px.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + kAir;
    std::array<int, chain_view::kColumnCount> needed{};
    for (int column = 0; column < chain_view::kColumnCount; ++column) {
        int width = metrics.horizontalAdvance(QString::fromStdString(widest[static_cast<std::size_t>(column)]));
        // Bounded by rowCount, since widths kept for rows since removed stay in textWidths_.
        const std::size_t rows = std::min(textWidths_.size(), static_cast<std::size_t>(rowCount()));
        for (std::size_t row = 0; row < rows; ++row)
            width = std::max(width, textWidths_[row][static_cast<std::size_t>(column)]);
        needed[static_cast<std::size_t>(column)] =
            std::max(width + margins, horizontalHeader()->sectionSizeHint(column) + kAir);
    }
    // Unchanged needs skip both the minimum width and the spreading.
    if (needed == needed_) return;
    needed_ = needed;
    // Never narrower than every column needs, a vertical scroll bar included.
    setMinimumWidth(std::accumulate(needed_.begin(), needed_.end(), 0) + 2 * frameWidth() +
                    verticalScrollBar()->sizeHint().width());
    spreadColumns();
}

int ChainTable::heightForAllRows() const {
    // With a 24 px header, three 22 px rows and a 1 px frame: 24+66+2 = 92 px.
    return horizontalHeader()->sizeHint().height() + rowCount() * verticalHeader()->defaultSectionSize() +
           2 * frameWidth();
}

bool ChainTable::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Resize) spreadColumns();
    return QTableWidget::viewportEvent(event);
}

// What the viewport holds beyond the columns' needs goes to the text columns alike.
void ChainTable::spreadColumns() {
    // Zero when the viewport is narrower than the columns need, which then keep exactly their
    // needs.
    const int spare = std::max(0, viewport()->width() - std::accumulate(needed_.begin(), needed_.end(), 0));
    constexpr int kTextColumns = 4;
    int given = 0, textColumnsSeen = 0;
    for (int column = 0; column < chain_view::kColumnCount; ++column) {
        int width = needed_[static_cast<std::size_t>(column)];
        if (isTextColumn(column)) {
            ++textColumnsSeen;
            // Each text column gets spare/4 and the last takes the remainder, so no pixel is lost.
            // With 10 px spare the shares are 2, 2, 2, 4.
            const int share = textColumnsSeen == kTextColumns ? spare - given : spare / kTextColumns;
            width += share;
            given += share;
        }
        // Widths are set only on change, which avoids relayouts on every resize event.
        if (columnWidth(column) != width) setColumnWidth(column, width);
    }
}
