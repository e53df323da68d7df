/*
 * Defines the shared state the header declares, and resetAppGlobals, which sets each value back to
 * zero and then resets the state kept by the link-state, chart and chain-overview modules.
 */
#include "globals.h"
#include "link_state.h"

#include <cstring>

#include "chain.h"
#include "chart.h"

// Being globals, these are zeroed before main runs, so resetAppGlobals gives the same state as a
// fresh start.
ViInt16 interfaceSel, gpibAddr, comPort, tcpPort;
char tcpHost[80];
ViSession instrSession;
char channelStr[9];
int mainPanel, userIFPanel, pwrOnPanel, softPanel, voltRampPanel, currRampPanel, eventPanel, pulsePanel;
char driverRev[128];
char firmwareRev[128];
double modelVolt, modelCurr;
double voltSetting, currSetting, ovpSetting;
ViInt16 outputState, isoRelayState, senseRelayState;
double softVoltLimit, softCurrLimit, pwrOnVolt, pwrOnCurr, pwrOnOvp;
double trigVolt, trigCurr;
int trigVoltArmed, trigCurrArmed;
double rampVolt, rampVoltTime, rampCurr, rampCurrTime;
int rampVoltTrigEnable, rampCurrTrigEnable;
double pulsePeriod, pulseLevel1, pulseLevel2;
ViInt16 pulsePhase;
int measureOn;
int measPhase;
ViInt16 averageCount;
ViInt32 errorCode;
double protDelaySetting;
ViUInt8 eventRegValue;
char textBuf[128];
char numBuf[128];

void resetAppGlobals() {
    interfaceSel = gpibAddr = comPort = tcpPort = 0;
    // The whole array is cleared, not only its first byte, so no text of an earlier run survives
    // in it.
    std::memset(tcpHost, 0, sizeof tcpHost);
    instrSession = 0;
    std::memset(channelStr, 0, sizeof channelStr);
    mainPanel = userIFPanel = pwrOnPanel = softPanel = voltRampPanel = currRampPanel = eventPanel = pulsePanel = 0;
    std::memset(driverRev, 0, sizeof driverRev);
    std::memset(firmwareRev, 0, sizeof firmwareRev);
    modelVolt = modelCurr = 0.0;
    voltSetting = currSetting = ovpSetting = 0.0;
    outputState = isoRelayState = senseRelayState = 0;
    softVoltLimit = softCurrLimit = pwrOnVolt = pwrOnCurr = pwrOnOvp = 0.0;
    trigVolt = trigCurr = 0.0;
    trigVoltArmed = trigCurrArmed = 0;
    rampVolt = rampVoltTime = rampCurr = rampCurrTime = 0.0;
    rampVoltTrigEnable = rampCurrTrigEnable = 0;
    pulsePeriod = pulseLevel1 = pulseLevel2 = 0.0;
    pulsePhase = 0;
    measureOn = 0;
    measPhase = 0;
    averageCount = 0;
    errorCode = 0;
    protDelaySetting = 0.0;
    eventRegValue = 0;
    std::memset(textBuf, 0, sizeof textBuf);
    std::memset(numBuf, 0, sizeof numBuf);
    // These three reset the modules' own state, which the globals listed above do not include.
    resetLinkState();
    resetChart();
    resetChainOverview();
}
