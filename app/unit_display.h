// Reading and showing the addressed unit on the main panel, shared by the
// start-up synchronisation, the output controls, the channel selection and
// the popups.
#ifndef QARNEL_UNIT_DISPLAY_H
#define QARNEL_UNIT_DISPLAY_H

#include <initializer_list>
#include <string>

#include "visatype.h"

// The addressed unit's address, from channelStr; 1 when it holds no
// address of the chain (1 to 31).
int addressedUnit();

// "Driver Revision: <driverRev>  Firmware Revision: <firmwareRev>" in
// MAIN_REV_TEXT, composed in textBuf; a long firmware text is cut to fit.
void showRevisionText();

// Bounds the setpoint numerics by the ratings: maxima modelVolt, modelCurr
// and 1.1 x modelVolt, then minimum 0.0 for all three.
void applySetpointLimits();

// voltSetting, currSetting and ovpSetting into their numerics; a setpoint
// that was neither read from the unit nor entered by the operator shows
// "----" (its global keeps the fallback value), with why as its tool-tip
// when the unit's reply said.
void showSetpoints();
// One of them (voltSetting, currSetting or ovpSetting) so.
void showSetpoint(const double &setting);

// The unit reports its setpoints to the thousandth ("12.500"): true when
// `reported` is `value` as the unit reports it.
bool sameAsReported(double value, double reported);

// Notes whether a setpoint global (voltSetting, currSetting or ovpSetting)
// holds a value read from the unit or entered by the operator, and, when
// not, why (shown as the field's tool-tip; empty when nothing is to say).
void noteSetpoint(const double &setting, bool known, const std::string &why = {});
// Notes a setpoint's read-back (`status` the query's): known when it was
// read; a reply that was not a number leaves it not known, with the
// driver's words as why.
void noteSetpointRead(const double &setting, ViStatus status);
bool setpointKnown(const double &setting);

// A setpoint read back while the panel runs (`status` the query's, `value`
// what it read): a value replaces the global and shows; a reply that was
// not a number shows "----" with the driver's words, the global keeping its
// value; any other failure (the link's, which the link state tells) leaves
// both as they were.
void followReadBack(double &setting, ViStatus status, double value);

// softVoltLimit and softCurrLimit as "%3.2f" into MAIN_SOFT_VOLT and MAIN_SOFT_CURR.
void showSoftLimits();

// The idle look of main-panel command buttons: blue, then white labels,
// each in the order given.
void showButtonsIdle(std::initializer_list<int> buttons);

// KORVATEP_idQuery of the addressed unit into textBuf. The driver hands back
// up to a whole read and its NUL, one byte more than textBuf holds, so the
// reply is taken in a buffer of that size and cut to fit; a failed query
// leaves textBuf as it was.
ViStatus queryIdentityText();

// Reads one setpoint of the addressed unit (0.0, not known, when the query
// fails), then refreshes the status line.
void readSetpointOrZero(ViStatus (*query)(ViSession, const ViChar[], ViReal64 *), double &setting);

// The Output, Isolation and Sense switches of the addressed unit as the unit
// has them, read back after a sequence that may have changed them (a trip,
// a reset, another unit, a link that answers again); a switch whose read
// fails shows that its state is not known, its global keeps its value.
void readBackSwitches();
// The Output switch alone, as readBackSwitches reads it.
void readBackOutput();

// A switch (MAIN_OUTPUT, MAIN_ISO_RELAY, MAIN_SENSE_RELAY) in the state the
// unit has, or showing neither on nor off, greyed, with `why` as its
// tool-tip, when the panel does not know it.
void showSwitchState(int control, int state);
void showSwitchNotKnown(int control, const char *why);
// All three not known, for the same reason. A link that fails leaves them so
// until the link answers again and they are read back.
void showSwitchesNotKnown(const char *why);
void showSwitchesLostWithLink(const char *why);
bool switchesLostWithLink();
// The switches were read from the unit since the link failed.
void noteSwitchesReadBack();

// The soft limits of the addressed unit as the unit has them; a failed read
// leaves them as they were.
void readBackSoftLimits();

// The over-voltage protection setpoint and the soft limits of the addressed
// unit as the unit has them, read back after a sequence that may have
// changed them (a trip, a reset); a failed read leaves each as it was.
void readBackProtectionSettings();

#endif
