// Reading and showing the addressed unit on the main panel, shared by the
// start-up synchronisation, the output controls, the channel selection and
// the popups.
#ifndef QARNEL_UNIT_DISPLAY_H
#define QARNEL_UNIT_DISPLAY_H

#include <initializer_list>

#include "visatype.h"

// "Driver Revision: <driverRev>  Firmware Revision: <firmwareRev>" in
// MAIN_REV_TEXT, composed in textBuf; a long firmware text is cut to fit.
void showRevisionText();

// Bounds the setpoint numerics by the ratings: maxima modelVolt, modelCurr
// and 1.1 x modelVolt, then minimum 0.0 for all three.
void applySetpointLimits();

// voltSetting, currSetting and ovpSetting into their numerics.
void showSetpoints();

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

// Reads one setpoint of the addressed unit (0.0 when the query fails), then
// refreshes the status line.
void readSetpointOrZero(ViStatus (*query)(ViSession, const ViChar[], ViReal64 *), double &setting);

#endif
