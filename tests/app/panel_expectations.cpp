/*
 * Shared gtest checks of what the main panel shows: setpoint values and limits, unit texts, and
 * whether each switch is known. Values and attributes are read through the harness; the switch
 * checks also look up the widget to read its style sheet and tool-tip. The checks use EXPECT, so
 * one call reports every mismatch. The widget lookups use ASSERT instead, which ends only the
 * helper and not the test that called it.
 */
#include "panel_expectations.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QWidget>

#include "app_harness.h"
#include "operator_input.h"
#include "globals.h"
#include "qarnel_panel.h"

namespace app_harness {

void expectSetpointLimits(double volt, double curr, double ovp) {
    // The maxima are compared within 1e-9, so tiny rounding from storing and reading back a double
    // does not fail the check.
    EXPECT_NEAR(ctrlAttributeDouble(mainPanel, MAIN_VOLT_SET, ATTR_MAX_VALUE), volt, 1e-9);
    EXPECT_NEAR(ctrlAttributeDouble(mainPanel, MAIN_CURR_SET, ATTR_MAX_VALUE), curr, 1e-9);
    EXPECT_NEAR(ctrlAttributeDouble(mainPanel, MAIN_OVP_SET, ATTR_MAX_VALUE), ovp, 1e-9);
    for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
        EXPECT_EQ(ctrlAttributeDouble(mainPanel, numeric, ATTR_MIN_VALUE), 0.0) << numeric;
}

void expectSetpointsShown(double volt, double curr, double ovp) {
    EXPECT_NEAR(ctrlDouble(mainPanel, MAIN_VOLT_SET), volt, 1e-9);
    EXPECT_NEAR(ctrlDouble(mainPanel, MAIN_CURR_SET), curr, 1e-9);
    EXPECT_NEAR(ctrlDouble(mainPanel, MAIN_OVP_SET), ovp, 1e-9);
}

void expectSetpointsNotAvailable() {
    for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
        EXPECT_TRUE(std::isnan(ctrlDouble(mainPanel, numeric))) << numeric << ": " << ctrlDouble(mainPanel, numeric);
}

void expectUnitTexts(const char *revision, const char *identity, const char *softVolt, const char *softCurr) {
    EXPECT_EQ(ctrlText(mainPanel, MAIN_REV_TEXT), revision);
    EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT), identity);
    EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT), softVolt);
    EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_CURR), softCurr);
}

void expectSwitchNotKnown(int control, const std::string &why) {
    SCOPED_TRACE("switch " + std::to_string(control));
    // A switch that is not known reads 0, the same as off, so its value alone cannot tell the two
    // apart; the style sheet does.
    EXPECT_EQ(ctrlInt(mainPanel, control), 0) << "neither on";
    QWidget *widget = controlWidget(mainPanel, control);
    ASSERT_NE(widget, nullptr);
    EXPECT_NE(widget->styleSheet().indexOf(QStringLiteral("dashed")), -1) << "nor off: greyed, its frame dashed";
    // `why` only needs to appear somewhere in the tool-tip, not make up all of it.
    EXPECT_NE(widget->toolTip().toStdString().find(why), std::string::npos) << widget->toolTip().toStdString();
}

void expectSwitchKnown(int control, int state) {
    SCOPED_TRACE("switch " + std::to_string(control));
    EXPECT_EQ(ctrlInt(mainPanel, control), state);
    QWidget *widget = controlWidget(mainPanel, control);
    ASSERT_NE(widget, nullptr);
    // Known means the word "dashed" appears nowhere in the widget's style sheet.
    EXPECT_EQ(widget->styleSheet().indexOf(QStringLiteral("dashed")), -1);
}

}  // namespace app_harness
