// Checks of what the main panel shows of the addressed unit, shared by the
// tests of the start-up and of the channel selection.
#ifndef QARNEL_TEST_PANEL_EXPECTATIONS_H
#define QARNEL_TEST_PANEL_EXPECTATIONS_H

#include <string>

namespace app_harness {

// The maxima of the three setpoint numerics; their minima are 0.0.
void expectSetpointLimits(double volt, double curr, double ovp);
// The values the three setpoint numerics show.
void expectSetpointsShown(double volt, double curr, double ovp);
// The three setpoint numerics show "----": no value the unit or the operator gave.
void expectSetpointsNotAvailable();
// The switch shows neither on nor off (greyed, dashed frame), and its
// tool-tip says why, containing `why`.
void expectSwitchNotKnown(int control, const std::string &why);
// The switch shows `state`, as a state the panel knows.
void expectSwitchKnown(int control, int state);
// The revision, identity and soft-limit texts.
void expectUnitTexts(const char *revision, const char *identity, const char *softVolt, const char *softCurr);

}  // namespace app_harness

#endif
