// The overview as an operator sees it, on a 1920 x 1080 offscreen screen: a
// chain of 31 units of every model at the largest values each can show, in
// its own window and docked. Every cell's text fits its column, measured with
// the cell's own font, no cell wraps, and in its own window every row shows;
// the columns follow a change of the table's font.
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_harness.h"
#include "chain.h"
#include "chain_panel.h"
#include "globals.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "uiruntime_qt.h"
#include "visa_test_seam.h"

using namespace app_harness;

namespace {

constexpr int kUnits = 31;

struct Model {
    const char *rating;  // VOLTS-AMPS
    const char *volts, *amps;  // the largest values, as the overview shows them
};
constexpr Model kModels[] = {{"8-125", "8.000", "125.000"},   {"33-33", "33.000", "33.000"},
                             {"60-14", "60.000", "14.000"},   {"150-5.5", "150.000", "5.500"},
                             {"20-76", "20.000", "76.000"},   {"600-2.6", "600.000", "2.600"},
                             {"40-38", "40.000", "38.000"}};

const Model &modelOf(int address) { return kModels[static_cast<std::size_t>(address) % std::size(kModels)]; }

// Every unit; the odd ones into a load low enough to hold them at their
// rated current, the even ones at their rated voltage.
std::vector<std::string> chainArguments() {
    std::string units, loads;
    for (int address = 1; address <= kUnits; ++address) {
        units += (units.empty() ? "" : ",") + std::to_string(address) + ":" + modelOf(address).rating;
        if (address % 2) loads += (loads.empty() ? "" : ",") + std::to_string(address) + ":0.001";
    }
    return {"--units", units, "--load", loads};
}

// The offscreen platform with one screen of 1920 x 1080, before the first
// run starts the application.
class ChainLayout : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString config = QDir::temp().filePath(QStringLiteral("chain-layout-screen-%1.json").arg(getpid()));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        configPath() = config.toStdString();
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configPath()).c_str(), 1);
    }
    static void TearDownTestSuite() { std::remove(configPath().c_str()); }
    static std::string &configPath() {
        static std::string path;
        return path;
    }
};

QTableWidget *table() {
    QWidget *canvas = GetCanvasQWidget(chainPanel(), CHAIN_TABLE);
    return canvas ? canvas->findChild<QTableWidget *>() : nullptr;
}

std::string cell(int row, int column) {
    const QTableWidgetItem *item = table()->item(row, column);
    return item ? item->text().toStdString() : "";
}

// Every unit shows its largest values.
bool showsLargestValues() {
    if (!table() || table()->rowCount() != kUnits) return false;
    for (int row = 0; row < kUnits; ++row) {
        const Model &model = modelOf(row + 1);
        const bool odd = (row + 1) % 2;
        if (cell(row, chain_view::kColumnVoltSet) != model.volts ||
            cell(row, chain_view::kColumnCurrSet) != model.amps ||
            cell(row, odd ? chain_view::kColumnCurr : chain_view::kColumnVolt) != (odd ? model.amps : model.volts))
            return false;
    }
    return true;
}

// Each cell's text, in the cell's own font, within its column beside the
// style's margins; each heading within its column; one line per row.
void expectEveryCellWhole(const char *where) {
    SCOPED_TRACE(where);
    QTableWidget *rows = table();
    ASSERT_NE(rows, nullptr);
    EXPECT_FALSE(rows->wordWrap());
    const int margins = 2 * (rows->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, rows) + 1);
    for (int column = 0; column < rows->columnCount(); ++column) {
        EXPECT_LE(rows->horizontalHeader()->sectionSizeHint(column), rows->columnWidth(column))
            << "heading of column " << column;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QTableWidgetItem *item = rows->item(row, column);
            ASSERT_NE(item, nullptr);
            const QFontMetrics metrics(item->font());
            EXPECT_LE(metrics.horizontalAdvance(item->text()) + margins, rows->columnWidth(column))
                << "\"" << item->text().toStdString() << "\" in row " << row << ", column " << column;
            EXPECT_FALSE(item->text().contains(QLatin1Char('\n')));
            EXPECT_LT(rows->rowHeight(row), 2 * metrics.lineSpacing()) << "row " << row << " is one line";
        }
    }
}

// The table is never narrower than every column's widest text in its own
// font made bold (the widest a cell of it shows): its columns follow a
// change of font, as a desktop's font settings make.
bool narrowestHoldsTheTablesFont() {
    QTableWidget *rows = table();
    QFont bold = rows->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widths = 0;
    for (int column = 0; column < rows->columnCount(); ++column) {
        int widest = 0;
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (const QTableWidgetItem *item = rows->item(row, column))
                widest = std::max(widest, metrics.horizontalAdvance(item->text()));
        }
        widths += widest;
    }
    return rows->minimumWidth() >= widths;
}

int rowsShownWhole() {
    QTableWidget *rows = table();
    int shown = 0;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QRect rect = rows->visualItemRect(rows->item(row, 0));
        if (rect.top() >= 0 && rect.bottom() < rows->viewport()->height()) ++shown;
    }
    return shown;
}

std::string dockButtonText() {
    for (QPushButton *button : GetPanelQWidget(chainPanel())->findChildren<QPushButton *>())
        if (button->property("ctrlId").toInt() == CHAIN_DOCK) return button->text().toStdString();
    return "";
}

void savePicture(QWidget *widget, const QString &name) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
    EXPECT_TRUE(widget->grab().save(QStringLiteral(QARNEL_ARTIFACT_DIR "/") + name));
}

}  // namespace

TEST_F(ChainLayout, ThirtyOneUnitsAtTheirLargestValuesShowWholeInOneLineEachFloatingAndDocked) {
    visa_seam::removeAllScripted();
    SimProcess sim(chainArguments());
    ASSERT_TRUE(sim.started());
    RunResult run = runQarnelWithArguments({"--resource", sim.tcpResource()}, [&] {
        // After the panel's start-up, which resets unit 1.
        for (int address = 1; address <= kUnits; ++address) {
            const std::string unit = std::to_string(address);
            sim.command("SOURCE" + unit + ":VOLTAGE " + modelOf(address).volts);
            sim.command("SOURCE" + unit + ":CURRENT " + modelOf(address).amps);
            sim.command("OUTPUT" + unit + ":STATE 1");
        }
        ui_seam::pressButton(mainPanel, MAIN_CHAIN_BUTTON);
        ASSERT_GT(chainPanel(), 0);
        if (!processEventsUntil(showsLargestValues, 15000)) {
            for (int row = 0; row < table()->rowCount(); ++row) {
                std::string line;
                for (int column = 0; column < table()->columnCount(); ++column) line += cell(row, column) + " | ";
                ADD_FAILURE() << line;
            }
            FAIL() << "every unit read at its largest values";
        }
        sim.command("SOURCE8:VOLTAGE:PROTECTION 1");  // a trip shows its words
        ASSERT_TRUE(processEventsUntil([] { return cell(7, chain_view::kColumnTrips) == "OVP"; }, 4000));
        ui_seam::processEventsFor(100);  // the window takes its size

        QWidget *window = GetPanelQWidget(chainPanel());
        EXPECT_TRUE(window->isWindow());
        EXPECT_EQ(dockButtonText(), "Dock in Main Window");
        expectEveryCellWhole("in its own window");
        EXPECT_EQ(rowsShownWhole(), kUnits) << "the window opens tall enough for every unit";
        EXPECT_LE(window->frameGeometry().bottom(), 1079);
        savePicture(window, QStringLiteral("chain-overview-31-units.png"));

        ui_seam::pressButton(chainPanel(), CHAIN_DOCK);
        ui_seam::processEventsFor(200);
        EXPECT_FALSE(window->isWindow());
        EXPECT_EQ(dockButtonText(), "Own Window");
        expectEveryCellWhole("docked");
        QWidget *main = GetPanelQWidget(mainPanel);
        EXPECT_LE(main->frameGeometry().bottom(), 1079);
        EXPECT_GT(rowsShownWhole(), 15) << "docked, the overview takes the height the main window can give";
        savePicture(main, QStringLiteral("chain-overview-docked.png"));
        ui_seam::pressButton(chainPanel(), CHAIN_DOCK);
        EXPECT_EQ(dockButtonText(), "Dock in Main Window");

        QFont larger = table()->font();
        larger.setPointSizeF(larger.pointSizeF() * 3);
        table()->setFont(larger);
        EXPECT_TRUE(processEventsUntil(narrowestHoldsTheTablesFont, 4000)) << "the columns follow a larger font";
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
}
