// The program's entry and end: the interface popup, the driver session, the
// main panel and its event loop, Quit.
#include <cstdio>
#include <cstring>

#include "KORVATEP.h"
#include "globals.h"
#include "panel_sync.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "unit_display.h"
#include "userif_panel.h"

namespace {

constexpr int kNoInstrument = 0, kGpib = 1, kSerial = 2, kLan = 3;

void appendNumber(int number) {
    std::snprintf(numBuf, sizeof numBuf, "%d", number);
    std::strcat(textBuf, numBuf);
}

// The VISA resource name of the chosen interface, in textBuf.
void formResourceName() {
    textBuf[0] = '\0';
    switch (interfaceSel) {
        case kGpib:
            std::strcat(textBuf, "GPIB::");
            appendNumber(gpibAddr);
            std::strcat(textBuf, "::INSTR");
            break;
        case kSerial:
            std::strcat(textBuf, "ASRL");
            appendNumber(comPort);
            std::strcat(textBuf, "::INSTR");
            break;
        case kLan:
            std::strcat(textBuf, "TCPIP::");
            std::strcat(textBuf, tcpHost);
            std::strcat(textBuf, "::");
            // tcpPort holds the port's 16 bits; ports above 32767 are ports too.
            appendNumber(static_cast<ViUInt16>(tcpPort));
            std::strcat(textBuf, "::SOCKET");
            break;
    }
}

void prepareInterfacePopup() {
    SetCtrlAttribute(userIFPanel, USERIF_SPARE_8, ATTR_VISIBLE, 0);
    SetCtrlAttribute(userIFPanel, USERIF_SPARE_9, ATTR_VISIBLE, 0);
    SetCtrlAttribute(userIFPanel, USERIF_INTERFACE, ATTR_TEXT_BGCOLOR, VAL_RED);
}

void prepareMainPanel() {
    for (int spare : {MAIN_SPARE_37, MAIN_SPARE_34, MAIN_SPARE_39, MAIN_SPARE_40})
        SetCtrlAttribute(mainPanel, spare, ATTR_VISIBLE, 0);
    for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
        SetCtrlAttribute(mainPanel, numeric, ATTR_CHECK_RANGE, 0);
    showButtonsIdle({MAIN_POWERON_BUTTON, MAIN_VOLT_RAMP_BUTTON, MAIN_ABORT_TRIG, MAIN_CURR_RAMP_BUTTON,
                     MAIN_SOFTLIMIT_BUTTON, MAIN_RAMP_TRIG, MAIN_TRIG_VOLT_BUTTON, MAIN_EVENT_BUTTON, MAIN_VI_TRIG,
                     MAIN_TRIG_CURR_BUTTON, MAIN_RESET_BUTTON, MAIN_PULSE_BUTTON, MAIN_QUIT_BUTTON});
}

}  // namespace

int qarnelMain(int, char **argv) {
    if (InitUIRuntime(0, argv, 0) == 0) {
        std::fprintf(stderr, "QARNEL: the user interface cannot start: no display is available\n");
        return -1;
    }
    RegisterCallbacks(qarnelCallbackTable(), qarnelCallbackCount());
    requirePanelControls();

    userIFPanel = LoadPanel(0, USERIF_PANEL_FILE, 1);
    if (userIFPanel < 0) {
        MessagePopup("Error", "Loading Instrument Interface Panel");
        return -1;
    }
    prepareInterfacePopup();
    InstallPopup(userIFPanel);
    RunUserInterface();  // until userOk

    if (interfaceSel != kNoInstrument) {
        formResourceName();
        const ViStatus status = KORVATEP_init(textBuf, VI_TRUE, VI_TRUE, &instrSession);
        if (status < 0) {
            std::snprintf(textBuf, sizeof textBuf, "Initializing KORVATEP Session/Instrument - %08X",
                          static_cast<unsigned>(status));
            MessagePopup("Error", textBuf);
            return -1;
        }
    }

    mainPanel = LoadPanel(0, MAIN_PANEL_FILE, 1);
    if (mainPanel < 0) {
        // Nothing is left open behind a failed start.
        if (interfaceSel != kNoInstrument) KORVATEP_close(instrSession);
        return -1;
    }
    prepareMainPanel();
    synchronisePanel();
    DisplayPanel(mainPanel);
    RunUserInterface();  // until Quit
    return 0;
}

int userIF(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(userIFPanel, USERIF_INTERFACE, &interfaceSel);
    const int gpibDimmed = interfaceSel == kGpib ? 0 : 1;
    const int serialDimmed = interfaceSel == kSerial ? 0 : 1;
    const int lanDimmed = interfaceSel == kLan ? 0 : 1;
    SetCtrlAttribute(userIFPanel, USERIF_GPIB_ADDR, ATTR_DIMMED, gpibDimmed);
    SetCtrlAttribute(userIFPanel, USERIF_COM_PORT, ATTR_DIMMED, serialDimmed);
    SetCtrlAttribute(userIFPanel, USERIF_TCP_PORT, ATTR_DIMMED, lanDimmed);
    SetCtrlAttribute(userIFPanel, USERIF_TCP_HOST, ATTR_DIMMED, lanDimmed);
    return 0;
}

int userOk(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(userIFPanel, USERIF_INTERFACE, &interfaceSel);
    GetCtrlVal(userIFPanel, USERIF_GPIB_ADDR, &gpibAddr);
    GetCtrlVal(userIFPanel, USERIF_COM_PORT, &comPort);
    int port = 0;
    GetCtrlVal(userIFPanel, USERIF_TCP_PORT, &port);
    tcpPort = static_cast<ViInt16>(port);
    char hostLine[256] = {};
    GetTextBoxLine(userIFPanel, USERIF_TCP_HOST, 0, hostLine);
    std::strncpy(tcpHost, hostLine, sizeof tcpHost - 1);
    tcpHost[sizeof tcpHost - 1] = '\0';
    RemovePopup(1);
    QuitUserInterface(0);
    return 0;
}

int Quit(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    QuitUserInterface(0);
    if (interfaceSel != kNoInstrument) KORVATEP_close(instrSession);
    if (interfaceSel == kSerial) CloseCom(comPort);
    return 0;
}
