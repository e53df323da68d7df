// The program's entry and end: the interface popup (or the connection given
// on the command line), the driver session, the main panel and its event
// loop, Quit.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KORVATEP.h"
#include "chain_lock.h"
#include "command_line.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "open_failure.h"
#include "panel_sync.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "reconnect.h"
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
    // Quit ends the program even while a driver call keeps it waiting.
    SetCtrlAttribute(mainPanel, MAIN_QUIT_BUTTON, ATTR_OPERABLE_WHILE_WAITING, 1);
}

// The connection as the command line gives it, in place of the interface
// popup: interfaceSel from the resource name's kind, the name itself in
// textBuf.
void takeCommandLineConnection(const CommandLine &commandLine) {
    interfaceSel =
        commandLine.noInstrument ? kNoInstrument : static_cast<ViInt16>(interfaceKindOf(commandLine.resource.c_str()));
    std::snprintf(textBuf, sizeof textBuf, "%s", commandLine.resource.c_str());
    if (interfaceSel == kSerial) comPort = static_cast<ViInt16>(serialPortNumberOf(commandLine.resource.c_str()));
}

// The dimming of the interface popup's fields follows the selector.
void dimInterfaceFields() {
    const int gpibDimmed = interfaceSel == kGpib ? 0 : 1;
    const int serialDimmed = interfaceSel == kSerial ? 0 : 1;
    const int lanDimmed = interfaceSel == kLan ? 0 : 1;
    SetCtrlAttribute(userIFPanel, USERIF_GPIB_ADDR, ATTR_DIMMED, gpibDimmed);
    SetCtrlAttribute(userIFPanel, USERIF_COM_PORT, ATTR_DIMMED, serialDimmed);
    SetCtrlAttribute(userIFPanel, USERIF_TCP_PORT, ATTR_DIMMED, lanDimmed);
    SetCtrlAttribute(userIFPanel, USERIF_TCP_HOST, ATTR_DIMMED, lanDimmed);
}

// Shown again after a failed open, the popup holds the operator's last choice.
void showLastChoice() {
    SetCtrlVal(userIFPanel, USERIF_INTERFACE, interfaceSel);
    SetCtrlVal(userIFPanel, USERIF_GPIB_ADDR, gpibAddr);
    SetCtrlVal(userIFPanel, USERIF_COM_PORT, comPort);
    SetCtrlVal(userIFPanel, USERIF_TCP_PORT, static_cast<int>(static_cast<ViUInt16>(tcpPort)));
    ResetTextBox(userIFPanel, USERIF_TCP_HOST, tcpHost);
    dimInterfaceFields();
}

// The interface popup, in its own event loop until OK; the resource name of
// the choice in textBuf. False when the popup's file cannot be loaded.
bool chooseInterface(bool again) {
    userIFPanel = LoadPanel(0, USERIF_PANEL_FILE, 1);
    if (userIFPanel < 0) {
        MessagePopup("Error", "Loading Instrument Interface Panel");
        return false;
    }
    prepareInterfacePopup();
    if (again) showLastChoice();
    InstallPopup(userIFPanel);
    RunUserInterface();  // until userOk
    if (interfaceSel != kNoInstrument) formResourceName();
    return true;
}

bool explainOpenFailure(const std::string &resource, ViStatus status) {
    MessagePopup("Error", openFailureText(resource, interfaceSel, status, gateway::describe(status)).c_str());
    return false;
}

// Whether the chain is free to be reset: it is not while another program
// holds its lock (a profile run through a gateway), and a reset would undo
// that program's setpoints. Asked of a session opened for the question only,
// without waiting. VI_SUCCESS when free, VI_ERROR_RSRC_LOCKED when held, or
// why the session cannot be opened; `held` is then the open session.
ViStatus askForTheChain(const std::string &resource, ViSession &held) {
    ViSession asking = VI_NULL;
    const ViStatus status = onInstrument(KORVATEP_init, resource.c_str(), VI_FALSE, VI_FALSE, &asking);
    if (status < 0) return status;
    const auto locked = gateway::run([asking] { return chainLockedByAnother(asking) ? VI_ERROR_RSRC_LOCKED : 0; },
                                     gateway::CallKind::Session);
    if (locked.status != VI_ERROR_RSRC_LOCKED) {
        onInstrument(KORVATEP_close, asking);
        return VI_SUCCESS;
    }
    held = asking;
    return VI_ERROR_RSRC_LOCKED;
}

// Opens the session on the resource named in textBuf, with identification
// check and a reset of unit 1, or, while another program holds the chain,
// without either if the operator agrees. A failure is explained in one
// message in words (the driver's own messages about it are not shown beside
// it); a refusal leads back as a failure does, without a message.
bool openSession() {
    const std::string resource = textBuf;
    rememberConnection(resource.c_str());
    gateway::showDriverMessages(false);
    ViSession held = VI_NULL;
    ViStatus status = askForTheChain(resource, held);
    if (status == VI_SUCCESS) status = onInstrument(KORVATEP_init, textBuf, VI_TRUE, VI_TRUE, &instrSession);
    gateway::showDriverMessages(true);
    if (status != VI_ERROR_RSRC_LOCKED || held == VI_NULL) return status >= 0 || explainOpenFailure(resource, status);
    const int button = GenericMessagePopup("Chain locked", kConnectWithoutResetText, "Connect without reset", "Cancel",
                                           nullptr, nullptr, 0, 0, 4, 0, 0);
    if (button == 1) {
        instrSession = held;
        return true;
    }
    onInstrument(KORVATEP_close, held);
    return false;
}

}  // namespace

int qarnelMain(int argc, char **argv) {
    CommandLine commandLine;
    if (const int ended = readCommandLine(argc, argv, commandLine); ended != kCommandLineGoesOn) return ended;
    gateway::startUse();
    std::vector<char *> runtimeArguments = commandLine.runtimeArguments;
    if (InitUIRuntime(0, runtimeArguments.data(), 0) == 0) {
        std::fprintf(stderr, "QARNEL: the user interface cannot start: no display is available\n");
        return -1;
    }
    RegisterCallbacks(qarnelCallbackTable(), qarnelCallbackCount());
    requirePanelControls();

    // A connection that cannot be opened leads back to the interface popup,
    // where the operator chooses another one or no instrument.
    bool choose = !commandLine.connectionGiven();
    if (!choose) takeCommandLineConnection(commandLine);
    for (bool again = false;; again = true) {
        if (choose && !chooseInterface(again)) return -1;
        choose = true;
        if (interfaceSel == kNoInstrument || openSession()) break;
    }

    mainPanel = LoadPanel(0, MAIN_PANEL_FILE, 1);
    if (mainPanel < 0) {
        // Nothing is left open behind a failed start.
        if (interfaceSel != kNoInstrument) onInstrument(KORVATEP_close, instrSession);
        return -1;
    }
    prepareMainPanel();
    // Shown before it is synchronised, so that a slow instrument is seen
    // being waited for rather than leaving the screen empty; no timer
    // callback runs until the panel holds the unit's state.
    SuspendTimerCallbacks();
    DisplayPanel(mainPanel);
    synchronisePanel();
    ResumeTimerCallbacks();
    RunUserInterface();  // until Quit
    return 0;
}

int userIF(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    GetCtrlVal(userIFPanel, USERIF_INTERFACE, &interfaceSel);
    dimInterfaceFields();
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

// Quit may come while a driver call keeps the panel waiting (a silent
// instrument): the program then ends without waiting for that call and
// without closing the session under it; the system closes it.
int Quit(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    QuitUserInterface(0);
    if (interfaceSel != kNoInstrument && !gateway::busy() && sessionOpen()) onInstrument(KORVATEP_close, instrSession);
    gateway::endUse();
    if (interfaceSel == kSerial) CloseCom(comPort);
    return 0;
}
