// Start-up and end of the front panel: the interface popup, the resource
// name, the session and its failures, the start-up synchronisation, Quit.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KORVATEP.h"
#include "app_harness.h"
#include "globals.h"
#include "panel_expectations.h"
#include "qarnel_panel.h"
#include "scripted_supply.h"
#include "child_process.h"
#include "sim_process.h"
#include "userif_panel.h"

using namespace app_harness;
using visa_seam::Op;

namespace {

// Statuses that failAt and failNextOpenDefaultRM make the seam return. The failure rows pair
// kResourceNotFound with the cannot-be-reached message, kResourceBusy with the in-use message, and
// kSystemError with a message that carries its status code.
constexpr ViStatus kResourceNotFound = static_cast<ViStatus>(0xBFFF0011);
constexpr ViStatus kSystemError = static_cast<ViStatus>(0xBFFF0000);
constexpr ViStatus kResourceBusy = static_cast<ViStatus>(0xBFFF0072);

// All thirteen command buttons that start-up must colour blue with white labels;
// PreparesTheMainPanel checks each one.
const int kThirteenButtons[] = {
    MAIN_POWERON_BUTTON, MAIN_VOLT_RAMP_BUTTON, MAIN_ABORT_TRIG,   MAIN_CURR_RAMP_BUTTON, MAIN_SOFTLIMIT_BUTTON,
    MAIN_RAMP_TRIG,      MAIN_TRIG_VOLT_BUTTON, MAIN_EVENT_BUTTON, MAIN_VI_TRIG,          MAIN_TRIG_CURR_BUTTON,
    MAIN_RESET_BUTTON,   MAIN_PULSE_BUTTON,     MAIN_QUIT_BUTTON};

// Checks each setpoint twice, in its global and on the panel through expectSetpointsShown, so a
// value written to only one of the two fails.
void expectSetpoints(double volt, double curr, double ovp) {
    EXPECT_DOUBLE_EQ(voltSetting, volt);
    EXPECT_DOUBLE_EQ(currSetting, curr);
    EXPECT_DOUBLE_EQ(ovpSetting, ovp);
    expectSetpointsShown(volt, curr, ovp);
}

// The panel switches and their mirror globals must agree; the arguments go sense relay, isolation
// relay, output, each 0 or 1.
void expectSwitches(int sense, int isolation, int output) {
    EXPECT_EQ(ctrlInt(mainPanel, MAIN_SENSE_RELAY), sense);
    EXPECT_EQ(ctrlInt(mainPanel, MAIN_ISO_RELAY), isolation);
    EXPECT_EQ(ctrlInt(mainPanel, MAIN_OUTPUT), output);
    EXPECT_EQ(senseRelayState, sense);
    EXPECT_EQ(isoRelayState, isolation);
    EXPECT_EQ(outputState, output);
}

// The application's own state after start-up, checked alike without an instrument, against a live
// simulator and after a scripted exchange: channel 1 in both string and panel, measurements on,
// both triggers disarmed, pulse period 1.0 with both levels 0.0.
void expectApplicationStartState() {
    EXPECT_EQ(std::string(channelStr), "1");
    EXPECT_EQ(ctrlText(mainPanel, MAIN_CHANNEL), "1");
    EXPECT_EQ(measureOn, 1);
    EXPECT_EQ(trigVoltArmed, 0);
    EXPECT_EQ(trigCurrArmed, 0);
    EXPECT_EQ(pulsePeriod, 1.0);
    EXPECT_EQ(pulseLevel1, 0.0);
    EXPECT_EQ(pulseLevel2, 0.0);
}

}  // namespace

// Without an instrument the texts, limits and setpoints come from built-in values, no session is
// opened, no popup appears and the serial port is never closed.
TEST(StartupWithoutInstrument, ShowsTheBuiltInSimulatedSupply) {
    RunResult run = runQarnel(noInstrument(), [] {
        expectUnitTexts("Driver: Rev 1.02, 05/2005, CVI 6.0.0 Firmware: 2.5", "Balmique, VQX33-33, SN123456, 2.50, 1.2",
                        "33.0", "33.0");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_STB_TEXT), "00");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "0, No Error");
        EXPECT_EQ(errorCode, 0);
        // The over-voltage limit is 1.1 times the voltage limit: 33.0 gives 36.3 here, as 8.0
        // gives 8.8 and 1.0 gives 1.1 in the exchange tests.
        expectSetpointLimits(33.0, 33.0, 36.3);
        expectSetpoints(0.0, 33.0, 34.0);
        expectSwitches(1, 1, 1);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_AVERAGE), 1);
        EXPECT_EQ(averageCount, 1);
        expectApplicationStartState();
        EXPECT_EQ(instrSession, 0u);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
    EXPECT_TRUE(run.popups.empty());
    EXPECT_EQ(ui_seam::closeComCalls(), 0);
}

// Only the start-up styling is checked: blue buttons with white labels, the four spare controls
// hidden, and no range checking on the three setpoint numerics.
TEST(StartupWithoutInstrument, PreparesTheMainPanel) {
    runQarnel(noInstrument(), [] {
        for (int button : kThirteenButtons) {
            SCOPED_TRACE(button);
            EXPECT_EQ(ctrlAttributeInt(mainPanel, button, ATTR_CMD_BUTTON_COLOR), VAL_BLUE);
            EXPECT_EQ(ctrlAttributeInt(mainPanel, button, ATTR_LABEL_COLOR), VAL_WHITE);
        }
        for (int spare : {MAIN_SPARE_34, MAIN_SPARE_37, MAIN_SPARE_39, MAIN_SPARE_40})
            EXPECT_EQ(ctrlAttributeInt(mainPanel, spare, ATTR_VISIBLE), 0) << spare;
        for (int numeric : {MAIN_VOLT_SET, MAIN_CURR_SET, MAIN_OVP_SET})
            EXPECT_EQ(ctrlAttributeInt(mainPanel, numeric, ATTR_CHECK_RANGE), 0) << numeric;
    });
}

// OK on the untouched popup leaves the defaults: selection 0, which starts without an instrument,
// and the LAN host and port still read from their fields.
TEST(InterfacePopup, OkWithoutTouchingAnythingStartsWithoutInstrumentAndReadsEveryField) {
    InterfaceChoice untouched;
    untouched.okOnly = true;
    // Runs while the popup is open, before OK, so the popup's own look can be checked.
    untouched.beforeOk = [] {
        EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_SPARE_8, ATTR_VISIBLE), 0);
        EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_SPARE_9, ATTR_VISIBLE), 0);
        EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_INTERFACE, ATTR_TEXT_BGCOLOR), VAL_RED);
    };
    RunResult run = runQarnel(untouched, [] {
        EXPECT_EQ(interfaceSel, 0);
        EXPECT_EQ(std::string(tcpHost), "127.0.0.1");
        EXPECT_EQ(tcpPort, 5025);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
}

// Each row commits one selection and lists which fields must be dimmed: 0 dims all four, 1 leaves
// only the GPIB address, 2 only the COM port, 3 both LAN fields.
TEST(InterfacePopup, TheSelectorDimsTheFieldsOfTheOtherInterfaces) {
    struct Row {
        int selection;
        int gpibDimmed, comDimmed, tcpPortDimmed, tcpHostDimmed;
    };
    const Row rows[] = {{0, 1, 1, 1, 1}, {1, 0, 1, 1, 1}, {2, 1, 0, 1, 1}, {3, 1, 1, 0, 0}};
    InterfaceChoice choice;
    choice.okOnly = true;
    choice.beforeOk = [&rows] {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.selection);
            ui_seam::commitValue(userIFPanel, USERIF_INTERFACE, row.selection);
            EXPECT_EQ(interfaceSel, row.selection);
            EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_GPIB_ADDR, ATTR_DIMMED), row.gpibDimmed);
            EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_COM_PORT, ATTR_DIMMED), row.comDimmed);
            EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_TCP_PORT, ATTR_DIMMED), row.tcpPortDimmed);
            EXPECT_EQ(ctrlAttributeInt(userIFPanel, USERIF_TCP_HOST, ATTR_DIMMED), row.tcpHostDimmed);
        }
        // Back to selection 0, so OK starts without an instrument instead of connecting with the
        // last row's LAN choice, which has no script behind it.
        ui_seam::commitValue(userIFPanel, USERIF_INTERFACE, 0);
    };
    EXPECT_EQ(runQarnel(choice).exitCode, 0);
}

// Each row scripts the expected resource, so the open succeeds only when the program forms that
// very name. The first two writes must be the identification query and the reset with the
// interface's terminator: none on GPIB, a carriage return on serial, carriage return and line feed
// on LAN.
TEST(StartupWithInstrument, FormsTheResourceNameOfEachInterfaceAndOpensWithIdCheckAndReset) {
    struct Row {
        const char *what;
        InterfaceChoice choice;
        const char *resource;
        const char *identification, *reset;
    };
    // A LAN port entered while GPIB is chosen must not leak into the GPIB resource name.
    InterfaceChoice gpibWithLanPort = gpib(5);
    gpibWithLanPort.tcpPort = 6000;
    const Row rows[] = {
        {"GPIB 5", gpibWithLanPort, "GPIB::5::INSTR", "*IDN1?", "*RST1"},
        {"serial 1", serial(1), "ASRL1::INSTR", "*IDN1?\r", "*RST1\r"},
        {"LAN", lan("127.0.0.1", 5025), "TCPIP::127.0.0.1::5025::SOCKET", "*IDN1?\r\n", "*RST1\r\n"},
        {"LAN port above 32767", lan("127.0.0.1", 50000), "TCPIP::127.0.0.1::50000::SOCKET", "*IDN1?\r\n", "*RST1\r\n"},
        {"LAN, first host line only", lan("localhost\nsecond line", 5100), "TCPIP::localhost::5100::SOCKET",
         "*IDN1?\r\n", "*RST1\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto supply = installScriptedSupply(row.resource);
        RunResult run = runQarnel(row.choice, [] { EXPECT_NE(instrSession, 0u); });
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.mainLoopReached);
        const std::vector<std::string> writes = supply->writes();
        // ASSERT_GE leaves the whole test, not only this row, when fewer than two writes were
        // logged.
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0], row.identification);
        EXPECT_EQ(writes[1], row.reset);
        // Quit at the end of runQarnel must leave Close as the last call the script saw.
        EXPECT_EQ(supply->calls().back().op, Op::Close) << "Quit closes the session";
    }
    // The global holds the last row's port, 5100, showing that each run reads the popup's port
    // again.
    EXPECT_EQ(tcpPort, 5100);
}

// With GPIB chosen the LAN port field is still read into tcpPort (6000), while the session uses
// GPIB address 7.
TEST(StartupWithInstrument, GpibLeavesTheLanPortReadButUnused) {
    InterfaceChoice choice = gpib(7);
    choice.tcpPort = 6000;
    auto supply = installScriptedSupply("GPIB::7::INSTR");
    runQarnel(choice, [] {
        EXPECT_EQ(tcpPort, 6000);
        EXPECT_EQ(gpibAddr, 7);
    });
    // A logged write shows the session opened on the GPIB resource.
    EXPECT_FALSE(supply->writes().empty());
}

// Rows are serial, GPIB and no instrument; only the serial row calls closeCom, once, on Quit.
TEST(Quit, ClosesTheSerialPortOnlyOnASerialConnection) {
    struct Row {
        InterfaceChoice choice;
        const char *resource;
        int closeComCalls;
    };
    const Row rows[] = {{serial(3), "ASRL3::INSTR", 1}, {gpib(5), "GPIB::5::INSTR", 0}, {noInstrument(), "", 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.choice.interfaceSel);
        // An empty resource marks the no-instrument row, which needs no script.
        if (*row.resource) installScriptedSupply(row.resource);
        bool suspendedAfterQuit = false;
        RunResult run = runQarnel(row.choice, [] {});
        // Read after runQarnel has returned, that is after Quit, so it shows the state Quit
        // leaves.
        suspendedAfterQuit = ui_seam::timerCallbacksSuspended();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(suspendedAfterQuit) << "no measurement tick runs after Quit";
        EXPECT_EQ(ui_seam::closeComCalls(), row.closeComCalls);
    }
}

// A connection that cannot be opened is explained in one message in words
// (no status code alone, no message of the driver's beside it), and the
// interface popup shows again with the last choice in it; choosing no
// instrument there starts the panel.
TEST(StartupFailures, ExplainTheFailureInWordsAndShowTheInterfacePopupAgain) {
    // Each row's arrange sets up one failure before the run; message holds only the start the
    // popup's text must have.
    struct Row {
        const char *what;
        void (*arrange)();
        const char *message;  // the message's beginning
    };
    const Row rows[] = {
        {"identification reply of another maker",
         [] {
             // Replaces the default script so that the only identification reply is another
             // maker's.
             visa_seam::removeAllScripted();
             visa_seam::installScripted(kLanResource)->queueReply("ACME Corp, PS-1, 1, 1.0\n");
         },
         "Initializing KORVATEP Session/Instrument - BFFC0011\n"},
        {"no identification reply",
         [] {
             visa_seam::removeAllScripted();
             // A script with no reply queued, so the identification query times out.
             visa_seam::installScripted(kLanResource);
         },
         "TCPIP::127.0.0.1::5025::SOCKET did not answer in time. "},
        {"reset not sent",
         [] { installScriptedSupply()->failAt(Op::Write, 2, kSystemError); },
         "Initializing KORVATEP Session/Instrument - BFFF0000\n"},
        {"resource cannot be opened",
         [] { installScriptedSupply()->failAt(Op::Open, 1, kResourceNotFound); },
         "TCPIP::127.0.0.1::5025::SOCKET cannot be reached: "},
        {"resource in use by another program",
         [] { installScriptedSupply()->failAt(Op::Open, 1, kResourceBusy); },
         "TCPIP::127.0.0.1::5025::SOCKET is in use by another program. Stop that program, or share the chain "
         "through korvatep-gateway (docs/gateway.md)"},
        {"resource manager cannot be opened",
         [] {
             // The supply itself is scripted normally; only the next opening of the resource
             // manager fails.
             installScriptedSupply();
             visa_seam::failNextOpenDefaultRM(kSystemError);
         },
         "Initializing KORVATEP Session/Instrument - BFFF0000\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        row.arrange();
        // The answer for the popup shown again: it records what the popup holds, then selects no
        // instrument so the run reaches the main loop.
        InterfaceChoice again = noInstrument();
        int selectorShown = -1, portShown = -1;
        again.beforeOk = [&] {
            selectorShown = ctrlInt(userIFPanel, USERIF_INTERFACE);
            portShown = ctrlInt(userIFPanel, USERIF_TCP_PORT);
            ui_seam::commitValue(userIFPanel, USERIF_INTERFACE, 0);
        };
        again.okOnly = true;
        // Two popup answers in order: LAN to the failing supply, then the answer above once the
        // error has been shown.
        RunResult run = runQarnelChoosing({}, {lan("127.0.0.1", 5025), again});
        EXPECT_EQ(run.exitCode, 0) << "never an exit";
        EXPECT_TRUE(run.mainLoopReached) << "no instrument chosen in the popup shown again";
        // Selection 3 is LAN, the choice made in the first popup.
        EXPECT_EQ(selectorShown, 3) << "the popup shown again holds the last choice";
        EXPECT_EQ(portShown, 5025);
        ASSERT_EQ(run.popups.size(), 1u);
        EXPECT_EQ(run.popups[0].title, "Error");
        // rfind at position 0 only tests whether the message begins with the row's text.
        EXPECT_EQ(run.popups[0].message.rfind(row.message, 0), 0u) << run.popups[0].message;
        const std::string &message = run.popups[0].message;
        // A message whose first line ends in a status code must go on past the line break.
        if (message.find('\n') != std::string::npos) {
            EXPECT_GT(message.size(), message.find('\n') + 1) << "the driver's reason follows a bare number";
        }
    }
    // Leaves no script behind for the tests that follow.
    visa_seam::removeAllScripted();
}

namespace {

// A loopback port bound but not listening: held for the test, so nothing
// else can take it, and every connection to it is refused.
class PortWithoutListener {
public:
    // Binds to loopback with port 0, so the system picks a free port, and reads that port back
    // with getsockname. It never listens, so connections are refused. If socket, bind or
    // getsockname fails, port_ stays 0, which the test rejects before use.
    PortWithoutListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    // Closing the socket frees the port once the test ends.
    ~PortWithoutListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Not copyable, so the descriptor is closed exactly once.
    PortWithoutListener(const PortWithoutListener &) = delete;
    PortWithoutListener &operator=(const PortWithoutListener &) = delete;
    int port() const { return port_; }

private:
    // -1 means no socket was made.
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

// The real socket layer, not a script, tries the refused port, so the whole cannot-be-reached text
// must match, with that port in the resource name.
TEST(StartupFailures, ALanPortWithoutListenerIsExplainedAndAnotherInterfaceCanBeChosen) {
    visa_seam::removeAllScripted();
    const PortWithoutListener closedPort;
    ASSERT_GT(closedPort.port(), 0);
    RunResult run = runQarnelChoosing({}, {lan("127.0.0.1", closedPort.port()), noInstrument()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
    ASSERT_EQ(run.popups.size(), 1u);
    EXPECT_EQ(run.popups[0].title, "Error");
    EXPECT_EQ(run.popups[0].message,
              "TCPIP::127.0.0.1::" + std::to_string(closedPort.port()) +
                  "::SOCKET cannot be reached: the host is unknown or unreachable, or nothing listens on that "
                  "port. Check the host, the port and that the instrument is on");
}

// The simulator's voltage is set to 12.5 before start-up, so the 0.0 read afterwards shows the
// reset was sent before the setpoints were read.
TEST(StartupAgainstSimulator, ShowsTheLiveUnit) {
    visa_seam::removeAllScripted();
    SimProcess sim;
    ASSERT_TRUE(sim.started());
    sim.command("SOURCE1:VOLTAGE 12.5");
    RunResult run = runQarnel(lan("127.0.0.1", sim.port()), [] {
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT).rfind("Balmique", 0), 0u) << ctrlText(mainPanel, MAIN_ID_TEXT);
        EXPECT_EQ(ctrlText(mainPanel, MAIN_REV_TEXT).rfind("Driver Revision: ", 0), 0u);
        expectSetpointLimits(33.0, 33.0, 36.3);
        EXPECT_NEAR(voltSetting, 0.0, 1e-9) << "the start-up reset restores the power-on voltage";
        // The first point must have exactly two characters after it.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_SOFT_VOLT).find('.') + 3, ctrlText(mainPanel, MAIN_SOFT_VOLT).size())
            << "two decimals: " << ctrlText(mainPanel, MAIN_SOFT_VOLT);
        expectApplicationStartState();
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.mainLoopReached);
    // Any popup during a healthy start-up fails the test with its title and text.
    for (const ui_seam::PopupRecord &popup : run.popups) ADD_FAILURE() << popup.title << ": " << popup.message;
}

// Every write of start-up against a LAN script, in order, with the reply each query gets; each
// group of reads is followed by an error query.
TEST(StartupExchange, ReadsTheUnitInOrderAndShowsWhatItRead) {
    struct Exchange {
        const char *command;
        const char *reply;  // nullptr: a command without reply
    };
    const Exchange exchanges[] = {
        {"*IDN1?", "Balmique, VQX33-33, SN123456, 2.50, 1.2\n"},
        {"*RST1", nullptr},
        {"*IDN1?", "Balmique, VQX33-33, SN123456, 2.50, 1.2\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"*IDN1?", "Balmique, VQX33-33, SN123456, 2.50, 1.2\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"SOURCE1:VOLTAGE:LIMIT?", "30.5\n"},
        {"SOURCE1:CURRENT:LIMIT?", "20\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"CALIBRATE1:MODEL:VOLTAGE?", "8.0\n"},
        {"CALIBRATE1:MODEL:CURRENT?", "125.0\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"SOURCE1:VOLTAGE?", "5.5\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"SOURCE1:CURRENT?", "100.25\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"SOURCE1:VOLTAGE:PROTECTION?", "8.4\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"OUTPUT1:SENSE?", "1\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"OUTPUT1:ISOLATION?", "0\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"OUTPUT1:STATE?", "1\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"MEASURE1:VOLTAGE:AVERAGE?", "4\n"},
        {"MEASURE1:CURRENT:AVERAGE?", "1\n"},
        {"SYSTEM:ERROR?", "0, No error\n"},
        {"MEASURE1:CURRENT:AVERAGE 4", nullptr},
        {"SYSTEM:ERROR?", "-222,\"Data out of range\"\n"},
    };
    visa_seam::removeAllScripted();
    auto supply = visa_seam::installScripted(kLanResource);
    // Only queries take a reply, so the queue lines up with the queries in table order.
    for (const Exchange &exchange : exchanges)
        if (exchange.reply) supply->queueReply(exchange.reply);

    std::vector<std::string> written;
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&] {
        // Captured inside the main loop, before Quit, so only the start-up writes are compared.
        written = supply->writes();
        // The limit replies 30.5 and 20 show with two decimals as 30.50 and 20.00.
        expectUnitTexts("Driver Revision: V1.05, 04/01/2008, CVI 8.5.0  Firmware Revision:  2.50, 1.2\n",
                        "Balmique, VQX33-33, SN123456, 2.50, 1.2\n", "30.50", "20.00");
        // Setpoint limits come from the model replies 8.0 and 125.0; the over-voltage limit is 1.1
        // times 8.0.
        expectSetpointLimits(8.0, 125.0, 8.8);
        expectSetpoints(5.5, 100.25, 8.4);
        expectSwitches(1, 0, 1);
        // The voltage averaging reads 4 and the current averaging 1, so start-up writes 4 to the
        // current averaging, and the error query after it answers -222.
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_AVERAGE), 4);
        EXPECT_EQ(errorCode, -222);
        // The error text drops the number and the quotes of the reply.
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT), "Data out of range");
        expectApplicationStartState();
    });
    EXPECT_EQ(run.exitCode, 0);
    // Nothing is written beyond the table, and every command ends in carriage return and line feed
    // on LAN.
    ASSERT_EQ(written.size(), std::size(exchanges));
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i], std::string(exchanges[i].command) + "\r\n") << "exchange " << i;
}

// A reply that fills a whole read (128 bytes) comes back from the driver with
// its NUL, one byte more than textBuf holds; the identity text shows as much
// of it as fits, at start-up and on a channel change alike.
TEST(StartupExchange, AnIdentificationReplyOfAWholeReadIsCutToFit) {
    // The identity padded with nines to 127 characters; with the line feed the reply fills 128
    // bytes.
    std::string longIdentity = "Balmique, VQX33-33, SN123456, 2.50, 1.2";
    longIdentity.resize(127, '9');
    const std::string shown = longIdentity;
    longIdentity += '\n';  // 128 bytes
    auto supply = installScriptedSupply();
    for (const char *reply : {"Balmique, VQX33-33, SN123456, 2.50, 1.2\n", "0, No error\n"}) supply->queueReply(reply);
    // Start-up asks for identification three times: the check takes the reply
    // installScriptedSupply queued, the second takes the normal reply above with the error answer
    // after it, and the third, shown as identity, gets the long reply.
    supply->queueReply(longIdentity);
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&] {
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT), shown);
        // Replies for the channel change in the order it queries, the long reply serving as both
        // revision and identity.
        supply->queueReply("0\n");
        supply->queueReply("0, No error\n");
        supply->queueReply(longIdentity);  // revision
        supply->queueReply("0\n");
        supply->queueReply("0, No error\n");
        supply->queueReply(longIdentity);
        // Committing channel 2 reruns the reads, and the identity shown must again be cut to the
        // same 127 characters.
        ui_seam::commitText(mainPanel, MAIN_CHANNEL, "2");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ID_TEXT), shown);
    });
    EXPECT_EQ(run.exitCode, 0);
}

// Only the identity check and the reset succeed; every later query times out and must leave its
// fallback.
TEST(StartupExchange, EveryFailingQueryShowsItsFallback) {
    auto supply = installScriptedSupply();  // nothing answers after the reset
    std::vector<std::string> written;
    RunResult run = runQarnel(lan("127.0.0.1", 5025), [&] {
        written = commandsWritten(*supply);
        // The four unit texts each show a single space.
        expectUnitTexts(" ", " ", " ", " ");
        EXPECT_EQ(ctrlText(mainPanel, MAIN_ERROR_TEXT).rfind("VI_ERROR_TMO", 0), 0u)
            << "the failure in words: " << ctrlText(mainPanel, MAIN_ERROR_TEXT);
        EXPECT_EQ(driverRev[0], '\0') << "a failed revision query leaves the revisions as they were";
        // Fallback limits are 1.0 and 1.0, and 1.1 for over-voltage.
        expectSetpointLimits(1.0, 1.0, 1.1);
        EXPECT_DOUBLE_EQ(voltSetting, 0.0);
        EXPECT_DOUBLE_EQ(currSetting, 0.0);
        EXPECT_DOUBLE_EQ(ovpSetting, 0.0);
        expectSetpointsNotAvailable();
        expectSwitches(0, 0, 0);
        EXPECT_EQ(ctrlInt(mainPanel, MAIN_AVERAGE), 1);
        EXPECT_EQ(averageCount, 1);
    });
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(written.empty());
    // In the full exchange the current-averaging query follows this one; here start-up stops at
    // it.
    EXPECT_EQ(written.back(), "MEASURE1:VOLTAGE:AVERAGE?")
        << "a failed voltage-averaging query ends the start-up exchange, refresh included";
    // Ten is the number of error queries in the full exchange up to the voltage-averaging query;
    // the two after it are never sent.
    EXPECT_EQ(std::count(written.begin(), written.end(), "SYSTEM:ERROR?"), 10);
}

namespace {

// Another program holding a serial port as programs do: open, and the
// advisory lock taken for as long as it runs.
constexpr const char *kHoldPort = R"(import fcntl, sys
port = open(sys.argv[1], "r+b", buffering=0)
fcntl.flock(port, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
sys.stdin.read()
)";

}  // namespace

// The pty resource goes on the command line, so the program opens it before any popup; the
// holder's lock makes that open fail, and the popup shown after the error chooses no instrument.
TEST(StartupFailures, APortHeldByAnotherProgramIsExplainedInWordsAndTheInterfacePopupShowsAgain) {
    visa_seam::removeAllScripted();
    SimProcess sim({}, true);
    ASSERT_TRUE(sim.started());
    ChildProcess holder;
    ASSERT_TRUE(holder.start({"/usr/bin/python3", "-c", kHoldPort, sim.ptyPath()}));
    std::string line;
    // Waiting for "held" makes sure the lock is taken before the program starts; otherwise the
    // open could succeed.
    ASSERT_TRUE(holder.readLine(line, ChildProcess::Clock::now() + std::chrono::seconds(10)));
    ASSERT_EQ(line, "held");

    RunResult run = runQarnelChoosing({"--resource", sim.ptyResource()}, {noInstrument()});
    EXPECT_EQ(run.exitCode, 0) << "no exit";
    EXPECT_TRUE(run.mainLoopReached) << "no instrument chosen in the interface popup";
    ASSERT_EQ(run.popups.size(), 1u);
    EXPECT_EQ(run.popups[0].title, "Error");
    EXPECT_EQ(run.popups[0].message, sim.ptyResource() +
                                         " is in use by another program. Stop that program, or share the chain "
                                         "through korvatep-gateway (docs/gateway.md)");
    // Stopping the holder releases the port's lock.
    holder.stop();
}
