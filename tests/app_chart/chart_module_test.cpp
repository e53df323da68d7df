// The chart's drawing module is loaded when the chart is first shown, not at
// start-up; without it the Chart & Log button says why and the panel goes
// on. The same source builds two programs: one beside the module, one in a
// directory of its own without it (CHART_MODULE_ABSENT).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app_harness.h"
#include "chart.h"
#include "chart_module.h"
#include "chart_panel.h"
#include "chart_state.h"
#include "globals.h"
#include "qarnel_panel.h"
#include "uiruntime_test_seam.h"

using namespace app_harness;

namespace {

// Whether a file whose name holds `name` is mapped into this process.
bool mapped(const std::string &name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

void rotate(int ticks) {
    for (int tick = 0; tick < ticks; ++tick) ui_seam::tick(mainPanel, MAIN_TIMER);
}

#ifndef CHART_MODULE_ABSENT

TEST(ChartModule, IsLoadedWhenTheChartIsFirstShownAndTheReadingsBeforeAreOnIt) {
    bool checked = false;
    const RunResult result = runQarnelWithArguments({"--no-instrument"}, [&] {
        EXPECT_FALSE(chart::chartModuleLoaded());
        EXPECT_FALSE(mapped("libqarnel-chart.so"));
        EXPECT_FALSE(mapped("libQt6Charts.so"));
        rotate(10);  // the rotation records with the chart never shown

        ui_seam::pressButton(mainPanel, MAIN_CHART_BUTTON);
        const chart::ChartState &state = chart::chartState();
        ASSERT_GT(state.panel, 0);
        ASSERT_TRUE(state.widget && state.widget->alive());
        EXPECT_TRUE(chart::chartModuleLoaded());
        EXPECT_TRUE(mapped("libqarnel-chart.so"));
        EXPECT_TRUE(mapped("libQt6Charts.so"));
        EXPECT_EQ(state.store.points().size(), 10u);

        // Shown again: the same panel and chart, nothing loaded twice.
        const chart::ChartPlot *plot = state.widget.get();
        ui_seam::pressButton(state.panel, CHART_CLOSE);
        ui_seam::pressButton(mainPanel, MAIN_CHART_BUTTON);
        EXPECT_EQ(state.widget.get(), plot);
        checked = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result.exitCode, 0);
    for (const ui_seam::PopupRecord &popup : result.popups) EXPECT_NE(popup.kind, "message") << popup.message;
}

#else

TEST(ChartModule, WhenItIsMissingTheButtonSaysSoAndThePanelGoesOn) {
    bool checked = false;
    const RunResult result = runQarnelWithArguments({"--no-instrument"}, [&] {
        ui_seam::pressButton(mainPanel, MAIN_CHART_BUTTON);
        EXPECT_EQ(chart::chartState().panel, 0);
        EXPECT_FALSE(chart::chartState().widget);
        EXPECT_FALSE(chart::chartModuleLoaded());
        EXPECT_FALSE(mapped("libQt6Charts.so"));
        // Pressed again: asked again, and told again.
        ui_seam::pressButton(mainPanel, MAIN_CHART_BUTTON);
        EXPECT_EQ(ui_seam::openPanels().size(), 1u);  // the main panel alone
        rotate(10);  // the rotation and its recording go on
        EXPECT_EQ(chart::chartState().store.points().size(), 10u);
        checked = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(result.exitCode, 0);
    int messages = 0;
    for (const ui_seam::PopupRecord &popup : result.popups) {
        if (popup.kind != "message") continue;
        ++messages;
        EXPECT_EQ(popup.title, "Error");
        EXPECT_TRUE(popup.message.starts_with("The chart module libqarnel-chart.so is not installed (looked in "))
            << popup.message;
    }
    EXPECT_EQ(messages, 2);
}

#endif

}  // namespace
