// The chart panel in the whole front panel, on the offscreen platform:
// window length, docking, saving, and starting the data log.
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

#include "app_harness.h"
#include "chart.h"
#include "chart_panel.h"
#include "chart_test_support.h"
#include "globals.h"
#include "qarnel_panel.h"
#include "uiruntime_qt.h"

using namespace app_harness;
using namespace chart_test;

namespace {

double now() { return chart::secondsSinceEpoch(std::chrono::system_clock::now()); }

const chart::TraceStore &held() { return chart::chartState().store; }

// Readings of 1 V and 0.5 A, one every 0.1 s up to now, as the rotation
// records them.
void feed(int count) {
    const double start = now() - count * 0.1;
    for (int i = 0; i < count; ++i) {
        chart::SupplyReading reading;
        reading.time = start + i * 0.1;
        reading.voltage = 1.0;
        reading.current = 0.5;
        chartRecordReading(reading);
    }
}

}  // namespace

TEST(ChartPanel, TheWindowLengthBoundsTheReadingsHeld) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        EXPECT_EQ(held().retention(), 600.0) << "10 min by default";
        ui_seam::commitValue(chartPanel(), CHART_WINDOW, 60);
        EXPECT_EQ(held().retention(), 60.0);
        feed(2000);  // two hundred seconds at ten readings a second
        EXPECT_EQ(held().points().size(), 601u);
        redraw();
        EXPECT_LE(pointsNamed("Unit 1 V").size(), 601);
        ui_seam::commitValue(chartPanel(), CHART_WINDOW, 0);
        EXPECT_EQ(held().retention(), 0.0);
        EXPECT_EQ(held().capacity(), chart::kMaxPoints) << "All is bounded too";
    });
}

TEST(ChartPanel, DocksIntoTheMainPanelAndBackIntoItsOwnWindow) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        QWidget *chartWidget = GetPanelQWidget(chartPanel());
        QWidget *dockArea = GetCanvasQWidget(mainPanel, MAIN_CHART_DOCK);
        ASSERT_NE(chartWidget, nullptr);
        ASSERT_NE(dockArea, nullptr);
        EXPECT_TRUE(chartWidget->isWindow());
        EXPECT_EQ(dockArea->maximumHeight(), 0);

        ui_seam::pressButton(chartPanel(), CHART_DOCK);
        EXPECT_FALSE(chartWidget->isWindow());
        EXPECT_EQ(chartWidget->parentWidget(), dockArea);
        EXPECT_TRUE(chartWidget->isVisible());
        feed(5);
        redraw();
        EXPECT_EQ(pointsNamed("Unit 1 V").size(), 5) << "it goes on drawing, docked";
        QWidget *main = GetPanelQWidget(mainPanel);
        EXPECT_LE(main->width(), 1280) << "docked below the main panel, not beside it";
        QCoreApplication::processEvents();  // the chart lays out its legend
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
        EXPECT_TRUE(main->grab().save(QStringLiteral(QARNEL_ARTIFACT_DIR "/main-panel-chart-docked.png")));

        ui_seam::pressButton(chartPanel(), CHART_CLOSE);
        EXPECT_FALSE(chartWidget->isVisible());
        EXPECT_EQ(dockArea->maximumHeight(), 0);
        openChart();
        EXPECT_TRUE(chartWidget->isVisible());

        ui_seam::pressButton(chartPanel(), CHART_DOCK);
        EXPECT_TRUE(chartWidget->isWindow());
        EXPECT_TRUE(chartWidget->isVisible());
        EXPECT_EQ(dockArea->maximumHeight(), 0);
    });
}

TEST(ChartPanel, SavesTheReadingsHeldAsTheSharedCsv) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        feed(5);
        const std::string path = temporaryPath("export.csv");
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chartPanel(), CHART_EXPORT_CSV);
        const std::vector<std::string> lines = fileLines(path);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link");
        for (std::size_t i = 1; i < lines.size(); ++i) expectWellFormedRow(lines[i]);
        std::remove(path.c_str());
    });
}

TEST(DataLog, ACancelledFileDialogOrAnUnwritableFileStartsNoLog) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        ui_seam::pressButton(chartPanel(), CHART_LOG);  // no answer scripted: cancelled
        EXPECT_FALSE(chart::chartState().log.active());
        EXPECT_EQ(ctrlInt(chartPanel(), CHART_LOG), 0);
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LOG_STATUS), "Not logging");

        ui_seam::scriptFileAnswer("/nonexistent-directory/log.csv");
        ui_seam::pressButton(chartPanel(), CHART_LOG);
        EXPECT_FALSE(chart::chartState().log.active());
        EXPECT_EQ(ctrlInt(chartPanel(), CHART_LOG), 0);
        ASSERT_FALSE(ui_seam::popupsShown().empty());
        EXPECT_EQ(ui_seam::popupsShown().back().title, "Data Logging");
        EXPECT_EQ(ui_seam::popupsShown().back().message,
                  "Cannot write /nonexistent-directory/log.csv: No such file or directory");
    });
}
