// The chart panel in the whole front panel, on the offscreen platform:
// window length, docking, saving, and starting the data log.
#include <QChart>
#include <QCoreApplication>
#include <QDateTimeAxis>
#include <QDir>
#include <QValueAxis>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

#include <sys/stat.h>

#include "app_harness.h"
#include "chart.h"
#include "chart_panel.h"
#include "chart_test_support.h"
#include "file_size_limit.h"
#include "globals.h"
#include "qarnel_panel.h"
#include "uiruntime_qt.h"

using namespace app_harness;
using namespace chart_test;

namespace {

// Seconds since the epoch, the scale that chart::timePointOf converts back from, so readings can
// be placed relative to the present.
double now() { return chart::secondsSinceEpoch(std::chrono::system_clock::now()); }

// The store that chartRecordReading fills and the chart draws from.
const chart::TraceStore &held() { return chart::chartState().store; }

// Readings of 1 V and 0.5 A, one every 0.1 s up to now, as the rotation
// records them.
void feed(int count) {
    // Starting count × 0.1 s back puts the last reading 0.1 s before now; for count 5, the
    // readings fall at now − 0.5 s through now − 0.1 s.
    const double start = now() - count * 0.1;
    for (int i = 0; i < count; ++i) {
        korvatep::units::UnitReading reading;
        reading.time = chart::timePointOf(start + i * 0.1);
        reading.voltage = 1.0;
        reading.current = 0.5;
        chartRecordReading(reading);
    }
}

}  // namespace

TEST(ChartPanel, TheWindowLengthBoundsTheReadingsHeld) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        // The window length is in seconds, so 600 is ten minutes.
        EXPECT_EQ(held().retention(), 600.0) << "10 min by default";
        ui_seam::commitValue(chartPanel(), CHART_WINDOW, 60);
        EXPECT_EQ(held().retention(), 60.0);
        // With a 60 s window at 0.1 s spacing, 60 / 0.1 = 600 intervals are kept, so 601 readings
        // counting both ends.
        feed(2000);  // two hundred seconds at ten readings a second
        EXPECT_EQ(held().points().size(), 601u);
        redraw();
        // Only an upper bound is checked, so the drawn series may hold fewer points than the
        // store.
        EXPECT_LE(pointsNamed("Unit 1 V").size(), 601);
        ui_seam::commitValue(chartPanel(), CHART_WINDOW, 0);
        EXPECT_EQ(held().retention(), 0.0);
        // A window of 0 keeps readings of any age, but the store is still capped at
        // chart::kMaxPoints.
        EXPECT_EQ(held().capacity(), chart::kMaxPoints) << "All is bounded too";
    });
}

TEST(ChartPanel, DocksIntoTheMainPanelAndBackIntoItsOwnWindow) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        // Clearing first leaves only the readings fed below, so the drawn point count is exact.
        chart::chartState().store.clear();
        QWidget *chartWidget = GetPanelQWidget(chartPanel());
        QWidget *dockArea = GetCanvasQWidget(mainPanel, MAIN_CHART_DOCK);
        ASSERT_NE(chartWidget, nullptr);
        ASSERT_NE(dockArea, nullptr);
        EXPECT_TRUE(chartWidget->isWindow());
        // The undocked chart is its own window and the dock area takes no height.
        EXPECT_EQ(dockArea->maximumHeight(), 0);

        // The dock button moves the chart into the dock area of the main panel; a second press
        // moves it back into its own window.
        ui_seam::pressButton(chartPanel(), CHART_DOCK);
        EXPECT_FALSE(chartWidget->isWindow());
        EXPECT_EQ(chartWidget->parentWidget(), dockArea);
        EXPECT_TRUE(chartWidget->isVisible());
        feed(5);
        redraw();
        EXPECT_EQ(pointsNamed("Unit 1 V").size(), 5) << "it goes on drawing, docked";
        QWidget *main = GetPanelQWidget(mainPanel);
        EXPECT_LE(main->width(), 1280) << "docked below the main panel, not beside it";
        // Events are processed so that the legend is laid out before the panel is grabbed to an
        // image.
        QCoreApplication::processEvents();  // the chart lays out its legend
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
        EXPECT_TRUE(main->grab().save(QStringLiteral(QARNEL_ARTIFACT_DIR "/main-panel-chart-docked.png")));

        ui_seam::pressButton(chartPanel(), CHART_CLOSE);
        EXPECT_FALSE(chartWidget->isVisible());
        EXPECT_EQ(dockArea->maximumHeight(), 0);
        // Closing hides the chart and frees the dock area; opening again shows the same widget,
        // which is still docked, so the next dock press undocks it.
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
        // The export is written in the background: the button stays dimmed until the file is done,
        // and processEventsUntil waits, with a limit of 10000, for it to be undimmed.
        EXPECT_EQ(ctrlAttributeInt(chartPanel(), CHART_EXPORT_CSV, ATTR_DIMMED), 1) << "while it writes";
        ASSERT_TRUE(processEventsUntil(
            [] { return ctrlAttributeInt(chartPanel(), CHART_EXPORT_CSV, ATTR_DIMMED) == 0; }, 10000));
        const std::vector<std::string> lines = fileLines(path);
        // One header line and one row for each of the five readings fed.
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link");
        for (std::size_t i = 1; i < lines.size(); ++i) expectWellFormedRow(lines[i]);
        std::remove(path.c_str());
    });
}

TEST(DataLog, ACancelledFileDialogOrAnUnwritableFileStartsNoLog) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        // With no answer scripted the file dialog counts as cancelled, so the log toggle falls
        // back to 0.
        ui_seam::pressButton(chartPanel(), CHART_LOG);  // no answer scripted: cancelled
        EXPECT_FALSE(chart::chartState().log.active());
        EXPECT_EQ(ctrlInt(chartPanel(), CHART_LOG), 0);
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LOG_STATUS), "Not logging");

        // A file in a directory that does not exist cannot be opened, and the popup names the path
        // and the system's error text.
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

TEST(DataLog, AFullDiskStopsTheLogWithWholeRowsAndSaysWhy) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        const std::string path = temporaryPath("full-disk-log.csv");
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chartPanel(), CHART_LOG);
        ASSERT_TRUE(chart::chartState().log.active());
        feed(1);
        // Rows written so far; the file holds these plus one header line.
        const std::uint64_t rows = chart::chartState().log.rows();
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        {
            // The file may grow only 20 bytes past its present size, which is too little for the
            // next row; the limit lasts until this block ends.
            FileSizeLimit full(static_cast<rlim_t>(status.st_size) + 20);  // the next row is cut short
            feed(1);
        }
        // The failed write stops the log, resets the toggle, names the row count and the error in
        // the status text, and reports it on the main panel too.
        EXPECT_FALSE(chart::chartState().log.active());
        EXPECT_EQ(ctrlInt(chartPanel(), CHART_LOG), 0);
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LOG_STATUS),
                  "Logging stopped after " + std::to_string(rows) + " rows: " + path + ": File too large");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Data logging stopped: " + path + ": File too large");
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_CHART_BUTTON, ATTR_LABEL_COLOR), VAL_BLACK);

        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // The part of the row that was written is removed, so the file ends on a whole row.
        EXPECT_EQ(after.st_size, status.st_size) << "the cut row is removed again";
        const std::vector<std::string> lines = fileLines(path);
        ASSERT_EQ(lines.size(), rows + 1);
        for (std::size_t i = 1; i < lines.size(); ++i) expectWellFormedRow(lines[i]);
        std::remove(path.c_str());
    });
}

TEST(ChartPanel, TheTimeAxisShowsSecondsOrClockTime) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        feed(5);
        redraw();
        QChart *chart = chartOfPanel();
        // By default the time axis is a value axis in seconds from the first reading held, so the
        // first point is at x = 0.
        ASSERT_NE(qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).value(0)), nullptr);
        EXPECT_DOUBLE_EQ(pointsNamed("Unit 1 V").front().x(), 0.0) << "seconds from the first reading";

        // A time axis setting of 1 switches to a date-time axis whose x values are milliseconds
        // since the epoch, hence first × 1000 within 1 ms.
        ui_seam::commitValue(chartPanel(), CHART_TIME_AXIS, 1);
        auto *clock = qobject_cast<QDateTimeAxis *>(chart->axes(Qt::Horizontal).value(0));
        ASSERT_NE(clock, nullptr);
        const double first = held().points().front().time;
        EXPECT_NEAR(pointsNamed("Unit 1 V").front().x(), first * 1000.0, 1.0) << "milliseconds since the epoch";
        EXPECT_NEAR(static_cast<double>(clock->min().toMSecsSinceEpoch()), first * 1000.0, 1.0);
        EXPECT_FALSE(pointsNamed("Unit 1 V set").isEmpty() && pointsNamed("Unit 1 V").isEmpty());
    });
}

TEST(ChartPanel, StatisticsSinceResetStartAfreshAndOverWhatIsShown) {
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        korvatep::units::UnitReading reading;
        reading.time = chart::timePointOf(now() - 1.0);
        // Two readings 0.1 s apart, 4 V with 2 A and 6 V with 3 A, give min 4, max 6 and mean 5
        // for the voltage.
        for (const double volts : {4.0, 6.0}) {
            reading.time += std::chrono::milliseconds(100);
            reading.voltage = volts;
            reading.current = volts / 2.0;
            chartRecordReading(reading);
        }
        redraw();
        EXPECT_EQ(ctrlText(chartPanel(), CHART_VIEW_VOLT_STATS), "min 4.000  max 6.000  mean 5.0000 V");
        EXPECT_EQ(ctrlText(chartPanel(), CHART_VIEW_CURR_STATS), "min 2.000  max 3.000  mean 2.5000 A");
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LATEST_VOLT), "6.000 V");

        // After a reset the since-reset statistics start empty and show "no readings", while those
        // over the shown view keep every reading.
        ui_seam::pressButton(chartPanel(), CHART_STATS_RESET);
        EXPECT_EQ(ctrlText(chartPanel(), CHART_SINCE_VOLT_STATS), "no readings");
        reading.time += std::chrono::milliseconds(100);
        reading.voltage = 5.5;
        // The current is left empty, so the since-reset current has no readings and the latest
        // current is dashed.
        reading.current = std::nullopt;
        chartRecordReading(reading);
        redraw();
        EXPECT_EQ(ctrlText(chartPanel(), CHART_SINCE_VOLT_STATS), "min 5.500  max 5.500  mean 5.5000 V");
        EXPECT_EQ(ctrlText(chartPanel(), CHART_SINCE_CURR_STATS), "no readings");
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LATEST_CURR), "---- A");
        // The view now holds three voltages: (4 + 6 + 5.5) / 3 = 15.5 / 3 = 5.1667.
        EXPECT_EQ(ctrlText(chartPanel(), CHART_VIEW_VOLT_STATS), "min 4.000  max 6.000  mean 5.1667 V");
    });
}
