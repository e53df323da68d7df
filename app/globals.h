// The application's shared state. Every value persists for the run and holds
// the last value committed by the operator or read from the unit; all start
// at zero and the start-up sets the ones that differ.
#ifndef QARNEL_GLOBALS_H
#define QARNEL_GLOBALS_H

#include "visatype.h"

// connection
extern ViInt16 interfaceSel;  // 0 none, 1 GPIB, 2 serial, 3 LAN
extern ViInt16 gpibAddr;
extern ViInt16 comPort;
extern ViInt16 tcpPort;
extern char tcpHost[80];
extern ViSession instrSession;

// addressing
extern char channelStr[9];

// panels
extern int mainPanel, userIFPanel, pwrOnPanel, softPanel, voltRampPanel, currRampPanel, eventPanel, pulsePanel;

// identity
extern char driverRev[128];
extern char firmwareRev[128];
extern double modelVolt, modelCurr;

// setpoints
extern double voltSetting, currSetting, ovpSetting;

// switches (0 or 1)
extern ViInt16 outputState, isoRelayState, senseRelayState;

// limits and power-on values
extern double softVoltLimit, softCurrLimit, pwrOnVolt, pwrOnCurr, pwrOnOvp;

// triggers and ramps
extern double trigVolt, trigCurr;
extern int trigVoltArmed, trigCurrArmed;
extern double rampVolt, rampVoltTime, rampCurr, rampCurrTime;
extern int rampVoltTrigEnable, rampCurrTrigEnable;

// pulse
extern double pulsePeriod, pulseLevel1, pulseLevel2;
extern ViInt16 pulsePhase;

// measurement and status
extern int measureOn;
extern int measPhase;
extern ViInt16 averageCount;
extern ViInt32 errorCode;
extern double protDelaySetting;
extern ViUInt8 eventRegValue;

// scratch
extern char textBuf[128];
extern char numBuf[128];

// Puts every global back to its zero start value (a fresh run; used by tests).
void resetAppGlobals();

#endif
