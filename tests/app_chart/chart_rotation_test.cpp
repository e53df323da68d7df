// The measurement rotation's readings reaching the chart and the log, in
// the whole front panel on the offscreen platform, against the simulator and
// the simulated supply: time stamps, a ramp, a failed reading, a unit
// change, pause and clear, and a log of N rotations.
#include <QChart>
#include <QDir>
#include <QImage>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>

#include "app_harness.h"
#include "chart.h"
#include "chart_panel.h"
#include "chart_test_support.h"
#include "globals.h"
#include "link_relay.h"
#include "link_state.h"
#include "qarnel_panel.h"
#include "sim_process.h"
#include "uiruntime_qt.h"
#include "visa_test_seam.h"

using namespace app_harness;
using namespace chart_test;

namespace {

double now() { return chart::secondsSinceEpoch(std::chrono::system_clock::now()); }

const chart::TraceStore &held() { return chart::chartState().store; }

// Runs `inMainLoop` on the simulator (units 1 and 2) with unit 1's output on
// at 5 V into its 2 ohm load: constant voltage, 2.5 A.
void onSimulator(const std::function<void(SimProcess &)> &inMainLoop, std::vector<std::string> simArgs = {}) {
    // Any scripted instrument answers are dropped before the run, so the session below talks to
    // the simulator that is started here.
    visa_seam::removeAllScripted();
    SimProcess sim(std::move(simArgs));
    // Inside a void function, ASSERT_TRUE returns at once on failure, so runQarnel never runs
    // without a simulator to connect to.
    ASSERT_TRUE(sim.started());
    // The voltage setpoint is committed before the output is switched on, so the output comes on
    // at 5 V rather than at some earlier setpoint.
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [&] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 5.0);
        ui_seam::commitValue(mainPanel, MAIN_OUTPUT, 1);
        inMainLoop(sim);
    });
    // If the main loop is never reached, `inMainLoop` never runs and none of its expectations are
    // checked, so this is what keeps such a run from passing silently.
    EXPECT_TRUE(run.mainLoopReached);
}

// The picture's pixel columns that hold a pixel of about `colour` (lines
// are drawn antialiased).
int columnsWithColour(const QImage &picture, const QColor &colour) {
    // A pixel counts as the colour when its summed red, green and blue distance is under 60. For
    // example, (250,10,10) against (255,0,0) gives 5+10+10 = 25 and matches, which lets
    // antialiased edge shades count.
    const auto near = [&colour](QColor pixel) {
        return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                   std::abs(pixel.blue() - colour.blue()) <
               60;
    };
    // Each column is counted at most once, because of the break below, so the result is how far
    // across the picture the colour reaches, not how many pixels have it.
    int columns = 0;
    for (int x = 0; x < picture.width(); ++x) {
        for (int y = 0; y < picture.height(); ++y) {
            if (near(picture.pixelColor(x, y))) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

// `title` is compared with each axis's title text, and `low`/`high` are the value range the axis
// must cover.
struct AxisHolding {
    const char *title;
    double low, high;  // what the axis must hold
};

// Each value axis named starts at zero (the values are not below it), has
// its ticks on round values and holds the values given.
void expectRoundAxesHolding(std::initializer_list<AxisHolding> axes) {
    for (const AxisHolding &wanted : axes) {
        SCOPED_TRACE(wanted.title);
        QValueAxis *found = nullptr;
        // If several axes have the title, the last one wins. qobject_cast gives null for an axis
        // that is not a value axis, and the ASSERT below then fails.
        for (QAbstractAxis *axis : chartOfPanel()->axes())
            if (axis->titleText() == QLatin1String(wanted.title)) found = qobject_cast<QValueAxis *>(axis);
        ASSERT_NE(found, nullptr);
        // The minimum must be exactly zero, not just at or below the lowest value.
        EXPECT_EQ(found->min(), 0.0);
        EXPECT_LE(found->min(), wanted.low);
        EXPECT_GT(found->max(), wanted.high);
        const double step = found->tickInterval();
        // Dividing the step by its power of ten leaves the leading digit. For example, step 0.2
        // gives floor(log10 0.2) = -1 and 0.2/0.1 = 2, while a step of 2.5 gives 2.5 and fails.
        // The 1e-9 stops log10 of an exact power such as 1000 from flooring one decade too low.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 || std::fabs(mantissa - 5) < 1e-9)
            << step;
        // The maximum must be a whole number of ticks; for example, max 12 with step 2 gives
        // exactly 6.
        EXPECT_NEAR(found->max() / step, std::round(found->max() / step), 1e-9);
    }
}

}  // namespace

TEST(ChartReadings, TheRotationsReadingsArriveWithTimeStampsAndFullPrecision) {
    // Only the first opening of the chart and clearing its store make the count below exactly the
    // four rotations done here.
    onSimulator([](SimProcess &) {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        // `before` and `after` bracket the rotations on the same seconds-since-epoch scale as the
        // stored times, so each stamp can be checked to lie between them.
        const double before = now();
        rotate(4);
        const double after = now();
        ASSERT_EQ(held().points().size(), 4u) << "one reading per rotation";
        double previous = before;
        for (const chart::StoredPoint &point : held().points()) {
            // Starting `previous` at `before` checks, in one loop, both that the times do not go
            // backwards and that none predates the rotations.
            EXPECT_GE(point.time, previous);
            EXPECT_LE(point.time, after);
            previous = point.time;
            // Exact double equality: the stored value is the full reading, not the rounded text
            // the panels show.
            EXPECT_DOUBLE_EQ(point.value(chart::Quantity::Voltage), 5.0);
            EXPECT_DOUBLE_EQ(point.value(chart::Quantity::Current), 2.5);
            EXPECT_DOUBLE_EQ(point.value(chart::Quantity::VoltageSet), 5.0);
        }
        EXPECT_EQ(held().traces().back().label, "Unit 1");
        redraw();
        // The drawn span's point count is only updated by a redraw tick, hence the redraw above.
        EXPECT_EQ(chart::chartState().shown.pointsInSpan, 4u);
        EXPECT_FALSE(pointsNamed("Unit 1 V").isEmpty());
        EXPECT_FALSE(pointsNamed("Unit 1 I").isEmpty());
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LATEST_VOLT), "5.000 V");
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LATEST_CURR), "2.500 A");
        EXPECT_EQ(ctrlText(chartPanel(), CHART_VIEW_VOLT_STATS), "min 5.000  max 5.000  mean 5.0000 V");
        // The main panel shows two decimals, while the chart's own fields above show three.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_VOLT_MEAS), "5.00") << "the main panel keeps its own text";
    });
}

TEST(ChartReadings, ARampShowsAsARisingSeriesAndItsPictureIsSaved) {
    onSimulator([](SimProcess &sim) {
        ASSERT_GT(openChart(), 0);
        // The voltage ramp is started on the simulator itself, so the panel only sees it through
        // its readings.
        sim.command("SOURCE1:VOLTAGE:RAMP 10 1.5");
        chart::chartState().store.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop rotates until the newest held voltage reaches 10 V. It is bounded by a 20 s
        // deadline, and processEventsFor lets time pass between rotations so the ramp advances.
        while (held().points().empty() || held().points().back().value(chart::Quantity::Voltage) < 10.0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the ramp did not reach 10 V";
            rotate();
            ui_seam::processEventsFor(20);
        }
        redraw();
        const QList<QPointF> volts = pointsNamed("Unit 1 V");
        ASSERT_GE(volts.size(), 4);
        // The points of all "Unit 1 V" lines, joined in order, must never fall.
        for (qsizetype i = 1; i < volts.size(); ++i) EXPECT_GE(volts[i].y(), volts[i - 1].y());
        // A first point below 9 V shows the rise itself was captured, not only its end value.
        EXPECT_LT(volts.front().y(), 9.0);
        EXPECT_DOUBLE_EQ(volts.back().y(), 10.0);
        EXPECT_FALSE(pointsNamed("Unit 1 V set").isEmpty()) << "the setpoint is drawn too";
        // Measured lines are drawn solid and setpoint lines dashed; every piece of a broken line
        // is checked.
        for (QLineSeries *line : linesNamed("Unit 1 V")) EXPECT_EQ(line->pen().style(), Qt::SolidLine);
        for (QLineSeries *line : linesNamed("Unit 1 V set")) EXPECT_EQ(line->pen().style(), Qt::DashLine);
        const QColor voltageColour = linesNamed("Unit 1 V").front()->pen().color();
        const QColor voltageSetColour = linesNamed("Unit 1 V set").front()->pen().color();
        const QColor currentColour = linesNamed("Unit 1 I").front()->pen().color();
        const QColor currentSetColour = linesNamed("Unit 1 I set").front()->pen().color();
        // One hue per quantity.
        const QColor colours[] = {voltageColour, voltageSetColour, currentColour, currentSetColour};
        // The four colours give six pairs, and each pair must differ in hue by more than 15
        // degrees.
        for (std::size_t a = 0; a < std::size(colours); ++a)
            for (std::size_t b = a + 1; b < std::size(colours); ++b)
                EXPECT_GT(std::abs(colours[a].hsvHue() - colours[b].hsvHue()), 15) << a << " and " << b;
        // The current axis must reach above `currSetting`, the current setpoint.
        expectRoundAxesHolding({{"Voltage (V)", 0.0, 10.0}, {"Current (A)", 0.0, currSetting}});

        // The artefact directory is created if needed, because the export writes into it.
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
        const std::string path = QARNEL_ARTIFACT_DIR "/chart-ramp.png";
        // The path is given in advance as the answer to the file prompt that the export button
        // opens.
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chartPanel(), CHART_EXPORT_PICTURE);
        // A null image means the file is missing or could not be read as a picture.
        const QImage picture(QString::fromStdString(path));
        ASSERT_FALSE(picture.isNull()) << path;
        EXPECT_GE(picture.width(), 480);
        // What the picture shows is the series checked above, not a blank chart:
        // the current's line (drawn over the voltage's here) crosses the plot.
        EXPECT_EQ(pointsNamed("Unit 1 V"), volts);
        EXPECT_GE(columnsWithColour(picture, currentColour), picture.width() / 2);
        // ... and not a chart of one colour: the voltage's rise and the
        // setpoints in their own hues are on it too.
        EXPECT_GE(columnsWithColour(picture, voltageColour), picture.width() / 4);
        // A dashed line leaves about half of its columns bare, hence only an eighth of the width
        // for the two setpoints.
        for (const QColor &colour : {voltageSetColour, currentSetColour})  // dashed: about half the columns
            EXPECT_GE(columnsWithColour(picture, colour), picture.width() / 8) << colour.name().toStdString();
        // The whole panel, controls included, is grabbed and saved as an extra artefact; only a
        // successful save is checked.
        EXPECT_TRUE(GetPanelQWidget(chartPanel())->grab().save(QARNEL_ARTIFACT_DIR "/chart-panel.png"));
    });
}

TEST(ChartReadings, AChangeFromConstantVoltageToConstantCurrentIsMarked) {
    onSimulator([](SimProcess &sim) {
        // With a 3 A limit, 5 V into 2 ohm draws 2.5 A, which is constant voltage. At 10 V the
        // load would draw 5 A, so the unit holds 3 A and 6 V, which is constant current.
        ui_seam::commitValue(mainPanel, MAIN_CURR_SET, 3.0);  // 6 V into 2 ohm
        ASSERT_GT(openChart(), 0);
        // Two rotations in constant voltage first, so the change has readings before it.
        rotate(2);
        sim.command("SOURCE1:VOLTAGE 10");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop rotates until the first mark appears, or fails after 10 s.
        while (held().marks().empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no mark";
            rotate();
        }
        EXPECT_EQ(held().marks().back().kind, chart::MarkKind::ConstantCurrent);
        // Four more rotations push the change back in time, to check that the mark stays drawn
        // once it is history.
        rotate(4);  // the change is no longer the newest reading
        redraw();
        QScatterSeries *constantCurrent = nullptr;
        for (QAbstractSeries *series : chartOfPanel()->series())
            if (series->name() == "CC") constantCurrent = qobject_cast<QScatterSeries *>(series);
        ASSERT_NE(constantCurrent, nullptr);
        // Exactly one CC mark: the change happened once, and later constant-current readings add
        // no further marks.
        ASSERT_EQ(constantCurrent->count(), 1);
        EXPECT_DOUBLE_EQ(held().points().back().value(chart::Quantity::Current), 3.0);
        EXPECT_DOUBLE_EQ(held().points().back().value(chart::Quantity::Voltage), 6.0);
        // The V set of 10 V lies above every measured voltage: still on the chart.
        expectRoundAxesHolding({{"Voltage (V)", 0.0, 10.0}, {"Current (A)", 0.0, 3.0}});

        // The saved picture shows the change: the CC mark's colour is on it,
        // besides the lines'.
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(QARNEL_ARTIFACT_DIR)));
        const std::string path = QARNEL_ARTIFACT_DIR "/chart-cv-to-cc.png";
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chartPanel(), CHART_EXPORT_PICTURE);
        const QImage picture(QString::fromStdString(path));
        ASSERT_FALSE(picture.isNull()) << path;
        // Eight columns is enough to show the small mark symbol somewhere on the picture.
        EXPECT_GE(columnsWithColour(picture, constantCurrent->color()), 8) << "the CC mark";
        EXPECT_GE(columnsWithColour(picture, linesNamed("Unit 1 I").front()->pen().color()), picture.width() / 4);
        // (a dashed line covers about half the columns it spans)
        EXPECT_GE(columnsWithColour(picture, linesNamed("Unit 1 V set").front()->pen().color()), picture.width() / 8);
    });
}

TEST(ChartReadings, AnOverVoltageTripIsMarkedAndLoggedWithItsFlag) {
    onSimulator([](SimProcess &sim) {
        // The OVP level is set at 6 V, so the 7 V commanded below exceeds it.
        ui_seam::commitValue(mainPanel, MAIN_OVP_SET, 6.0);
        ASSERT_GT(openChart(), 0);
        const std::string path = temporaryPath("trip.csv");
        ui_seam::scriptFileAnswer(path);
        // Logging starts before the trip, so the file has rows from both before and after it.
        ui_seam::pressButton(chartPanel(), CHART_LOG);
        rotate(2);
        sim.command("SOURCE1:VOLTAGE 7");  // above the OVP: the unit switches its output off
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The loop rotates until the newest mark is a trip, ignoring any other mark kind, or fails
        // after 10 s.
        while (held().marks().empty() || held().marks().back().kind != chart::MarkKind::Trip) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no trip mark";
            rotate();
        }
        // One more rotation, so the last logged row is taken after the trip has been seen.
        rotate();
        ui_seam::pressButton(chartPanel(), CHART_LOG);
        // The trip mark carries the protection bits the unit reported.
        EXPECT_EQ(held().marks().back().trips, 0x08u);
        redraw();
        bool tripShown = false;
        for (QAbstractSeries *series : chartOfPanel()->series()) {
            // Counting exactly one marker: the trip is marked once.
            if (series->name() == "Trip") tripShown = qobject_cast<QScatterSeries *>(series)->count() == 1;
        }
        EXPECT_TRUE(tripShown);
        const std::vector<std::string> lines = fileLines(path);
        // At least a header and two rows.
        ASSERT_GE(lines.size(), 3u);
        // The last row's mode, protection and link fields are OFF, OVP and ok, in the column order
        // of the CSV header.
        EXPECT_NE(lines.back().find(",OFF,OVP,ok"), std::string::npos) << lines.back();
        std::remove(path.c_str());
    });
}

// The panel talks to the simulator through a relay that can silence the
// instrument or cut the link, with unit 1's output on at 5 V (2.5 A).
struct RelayedSimulator {
    // The relay forwards to the simulator's port; forwardTo(0) later stops the forwarding.
    RelayedSimulator() { relay.forwardTo(sim.port()); }
    SimProcess sim;
    LinkRelay relay;
};

// Same as onSimulator, except the panel connects to the relay's port, so the test can silence the
// instrument or cut the link mid-run.
void onRelayedSimulator(RelayedSimulator &supply, const std::function<void()> &inMainLoop) {
    visa_seam::removeAllScripted();
    ASSERT_TRUE(supply.sim.started());
    ASSERT_TRUE(supply.relay.listening());
    RunResult run = runQarnel(lan("127.0.0.1", supply.relay.port()), [&] {
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 5.0);
        ui_seam::commitValue(mainPanel, MAIN_OUTPUT, 1);
        inMainLoop();
    });
    EXPECT_TRUE(run.mainLoopReached);
}

bool readingsBack() {
    // This is used with processEventsUntil to wait until, after an outage, the link is up again
    // and the rotation has a voltage and a current.
    return linkState == LinkState::Connected && rotationReading.voltage.has_value() &&
           rotationReading.current.has_value();
}

// The measured voltages held, in order: NaN where a reading was missing.
std::vector<double> voltagesHeld() {
    std::vector<double> volts;
    for (const chart::StoredPoint &point : held().points()) volts.push_back(point.value(chart::Quantity::Voltage));
    return volts;
}

// True when a run of readings not available lies between two available ones.
bool gapBetweenReadings(const std::vector<double> &values) {
    // Example: {5, 5, NaN, 5} is true; {NaN, 5} is false because the first reading is missing; {5,
    // NaN} is false because nothing follows the gap.
    const auto firstMissing = std::find_if(values.begin(), values.end(), [](double v) { return std::isnan(v); });
    if (firstMissing == values.begin() || firstMissing == values.end()) return false;
    return std::any_of(firstMissing, values.end(), [](double v) { return !std::isnan(v); });
}

TEST(ChartReadings, AFailedReadingLeavesAGapNeverAZero) {
    RelayedSimulator supply;
    onRelayedSimulator(supply, [&] {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        rotate(3);
        // While the relay is silent, one rotation's query gets no answer.
        supply.relay.setSilent(true);  // the next reading times out
        rotate(1);
        supply.relay.setSilent(false);
        // The wait is bounded at 20000 in processEventsUntil's units; the three later rotations
        // then give readings after the gap.
        ASSERT_TRUE(processEventsUntil(readingsBack, 20000));
        rotate(3);

        const std::vector<double> volts = voltagesHeld();
        EXPECT_TRUE(gapBetweenReadings(volts));
        // Any value that is neither missing nor 5 V, in particular a zero, fails here.
        for (const double volt : volts) EXPECT_TRUE(std::isnan(volt) || volt == 5.0) << "never a zero: " << volt;
        redraw();
        // At least two "Unit 1 V" lines: the line stops before the gap and starts again after it.
        EXPECT_GE(linesNamed("Unit 1 V").size(), 2u) << "the line is broken at the gap";
        for (const QPointF &point : pointsNamed("Unit 1 V")) EXPECT_DOUBLE_EQ(point.y(), 5.0);
    });
}

TEST(DataLog, ALostLinkWritesRowsThatSaySoAndTheChartShowsTheGap) {
    RelayedSimulator supply;
    onRelayedSimulator(supply, [&] {
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        const std::string path = temporaryPath("lost.csv");
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chartPanel(), CHART_LOG);
        rotate(2);
        // Forwarding is switched off and open connections are dropped, so the panel cannot
        // reconnect until forwarding is restored below.
        supply.relay.forwardTo(0);
        supply.relay.dropConnections();
        ASSERT_TRUE(processEventsUntil([] { return linkState == LinkState::Lost; }, 10000));
        // These three rotations run while the link is lost and are expected to write "lost" rows.
        rotate(3);
        supply.relay.forwardTo(supply.sim.port());
        ASSERT_TRUE(processEventsUntil(readingsBack, 20000)) << "reconnected";
        rotate(2);
        ui_seam::pressButton(chartPanel(), CHART_LOG);

        std::vector<std::string> links;
        const std::vector<std::string> lines = fileLines(path);
        // There are 2 + 3 + 2 = 7 rotations with logging on, plus the header, which makes 8 lines.
        ASSERT_GE(lines.size(), 8u);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            expectWellFormedRow(lines[i]);
            // The link field is the last field, after the final comma.
            const std::string link = lines[i].substr(lines[i].rfind(',') + 1);
            // Consecutive equal link words collapse into one, so ok, ok, lost, lost, ok becomes
            // ok, lost, ok.
            if (links.empty() || links.back() != link) links.push_back(link);
            if (link == "lost") {
                // A lost row keeps the unit but leaves six fields empty: both readings, both
                // setpoints, mode and protection.
                EXPECT_NE(lines[i].find(",1,,,,,,,lost"), std::string::npos) << lines[i];
            }
        }
        EXPECT_EQ(links.front(), "ok");
        EXPECT_NE(std::find(links.begin(), links.end(), "lost"), links.end()) << "rows say the link is lost";
        EXPECT_EQ(links.back(), "ok");
        EXPECT_TRUE(gapBetweenReadings(voltagesHeld()));
        std::remove(path.c_str());
    });
}

TEST(ChartReadings, AUnitChangeStartsANewTraceLabelledWithTheUnit) {
    onSimulator([](SimProcess &) {
        ASSERT_GT(openChart(), 0);
        rotate(2);
        // Committing "2" to the channel control switches the rotation to unit 2.
        ui_seam::commitText(mainPanel, MAIN_CHANNEL, "2");
        rotate(2);
        ASSERT_GE(held().traces().size(), 2u);
        EXPECT_EQ(held().traces().back().label, "Unit 2");
        EXPECT_EQ(held().traces()[held().traces().size() - 2].label, "Unit 1");
        redraw();
        EXPECT_FALSE(pointsNamed("Unit 1 V").isEmpty());
        EXPECT_FALSE(pointsNamed("Unit 2 V").isEmpty());
        // The two units' voltage lines get different colours.
        EXPECT_NE(linesNamed("Unit 1 V").front()->pen().color(), linesNamed("Unit 2 V").front()->pen().color());
    });
}

TEST(ChartPanel, PauseHoldsTheChartStillAndClearEmptiesIt) {
    // Run without an instrument, where each timer tick gives a reading, so one rotation of five
    // ticks gives five points.
    runQarnel(noInstrument(), [] {
        ASSERT_GT(openChart(), 0);
        const chart::ChartState &state = chart::chartState();
        chart::chartState().store.clear();
        rotate(1);
        redraw();
        ASSERT_EQ(state.shown.pointsInSpan, 5u);
        const QList<QPointF> shown = pointsNamed("Unit 1 V");
        ASSERT_FALSE(shown.isEmpty());

        // While paused, readings are still stored, but redraws keep the shown span unchanged: 5 +
        // 2 × 5 = 15 stored, 5 shown.
        ui_seam::pressButton(chartPanel(), CHART_PAUSE);
        rotate(2);
        redraw();
        EXPECT_EQ(state.shown.pointsInSpan, 5u) << "paused";
        EXPECT_EQ(pointsNamed("Unit 1 V"), shown);
        EXPECT_EQ(held().points().size(), 15u) << "still recorded";

        ui_seam::pressButton(chartPanel(), CHART_PAUSE);
        // Pressing pause again redraws at once; no redraw tick is needed to show all 15.
        EXPECT_EQ(state.shown.pointsInSpan, 15u) << "resumed";

        // Clearing empties both the store and the drawn series; the next rotation starts again
        // from 5 points.
        ui_seam::pressButton(chartPanel(), CHART_CLEAR);
        EXPECT_TRUE(held().points().empty());
        EXPECT_TRUE(pointsNamed("Unit 1 V").isEmpty());
        rotate(1);
        redraw();
        EXPECT_EQ(state.shown.pointsInSpan, 5u);
        EXPECT_FALSE(pointsNamed("Unit 1 V").isEmpty());
    });
}

TEST(ChartPanel, WorksOnTheSimulatedSupplyWithAReadingEveryTick) {
    runQarnel(noInstrument(), [] {
        // The setpoint is committed before the chart opens; each tick below then adds one reading
        // equal to it.
        ui_seam::commitValue(mainPanel, MAIN_VOLT_SET, 12.5);
        ASSERT_GT(openChart(), 0);
        chart::chartState().store.clear();
        for (int tick = 0; tick < 3; ++tick) ui_seam::tick(mainPanel, MAIN_TIMER);
        ASSERT_EQ(held().points().size(), 3u);
        EXPECT_DOUBLE_EQ(held().points().back().value(chart::Quantity::Voltage), 12.5);
    });
}

TEST(DataLog, StartNTicksStopGivesTheHeaderAndNWellFormedRows) {
    onSimulator([](SimProcess &) {
        ASSERT_GT(openChart(), 0);
        const std::string path = temporaryPath("log.csv");
        ui_seam::scriptFileAnswer(path);
        ui_seam::pressButton(chartPanel(), CHART_LOG);
        ASSERT_TRUE(chart::chartState().log.active());
        // The log button asks for a file through a "file" popup, which is answered by the path
        // scripted above.
        ASSERT_EQ(ui_seam::popupsShown().back().kind, "file");
        EXPECT_EQ(ui_seam::popupsShown().back().title, "Log Readings to File");
        // The main panel's chart button label turns red while logging and back to black once
        // logging stops.
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_CHART_BUTTON, ATTR_LABEL_COLOR), VAL_RED);

        const int rotations = 7;
        rotate(rotations);
        // The header plus 7 rows are already in the file while the log is still open.
        EXPECT_EQ(fileLines(path).size(), static_cast<std::size_t>(rotations) + 1) << "written as they come";
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LOG_STATUS), "Logging to " + path + ": 7 rows");

        ui_seam::pressButton(chartPanel(), CHART_LOG);
        EXPECT_FALSE(chart::chartState().log.active());
        // The log toggle reads 0 again after the second press.
        EXPECT_EQ(ctrlInt(chartPanel(), CHART_LOG), 0);
        EXPECT_EQ(ctrlText(chartPanel(), CHART_LOG_STATUS), "Not logging (7 rows written to " + path + ")");
        EXPECT_EQ(ctrlAttributeInt(mainPanel, MAIN_CHART_BUTTON, ATTR_LABEL_COLOR), VAL_BLACK);
        // Rotations after stopping must not add rows, so the file still has 8 lines below.
        rotate(2);

        const std::vector<std::string> lines = fileLines(path);
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(rotations) + 1);
        EXPECT_EQ(lines[0], "time,unit,voltage_V,current_A,voltage_set_V,current_set_A,mode,protection,link");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            expectWellFormedRow(lines[i]);
            // Unit 1, 5 V, 2.5 A and a 5 V setpoint, written without trailing zeros.
            EXPECT_NE(lines[i].find(",1,5,2.5,5,"), std::string::npos) << lines[i];
            // The regulation mode is known once the rotation has read the
            // protection condition of the newly switched output.
            if (i > 1) {
                // Row 1 is exempt from the mode check; every later row is in CV with no protection
                // flag and the link ok.
                EXPECT_NE(lines[i].find(",CV,,ok"), std::string::npos) << lines[i];
            }
        }
        std::remove(path.c_str());
    });
}
