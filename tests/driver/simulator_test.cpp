// Every driver operation against the instrument simulator, over a LAN raw
// socket, over a pseudo-terminal standing in for a serial port, and over
// VXI-11 through korvatep-gateway in front of the simulator.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include "KORVATEP.h"
#include "sim_process.h"
#ifdef KORVATEP_TESTS_WITH_GATEWAY
#include "gateway_process.h"
#include "visa_test_seam.h"
#endif

namespace {

// Vxi11 is only listed in kLinks when the gateway is built in.
enum class Link { Tcp, Pty, Vxi11 };

// These names become each test's parameter suffix, so each must be usable in a test name.
const char *nameOf(Link link) {
    switch (link) {
    case Link::Tcp:
        return "Tcp";
    case Link::Pty:
        return "Pty";
    case Link::Vxi11:
        return "Vxi11";
    }
    return "";
}

// Lets gtest print a parameter by its name in failure output.
std::ostream &operator<<(std::ostream &out, Link link) { return out << nameOf(link); }

class Simulator : public ::testing::TestWithParam<Link> {
protected:
    // One simulator process serves every test of the suite; when the gateway is built in it is
    // started after the simulator, pointed at the simulator's TCP resource.
    static void SetUpTestSuite() {
        simulator = std::make_unique<SimProcess>(std::vector<std::string>{}, true);
#ifdef KORVATEP_TESTS_WITH_GATEWAY
        // VXI-11 sessions reach the simulator through the gateway, whose
        // port mapper listens on a free port.
        gateway = std::make_unique<GatewayProcess>(simulator->tcpResource());
        // Sends VXI-11 port-mapper traffic to the gateway's free port rather than a fixed one.
        visa_seam::routeVxi11PortMapper(gateway->portMapperPort());
#endif
    }
    // Teardown runs in reverse: the route is undone before the gateway stops, and the simulator
    // goes last because the gateway forwards to it.
    static void TearDownTestSuite() {
#ifdef KORVATEP_TESTS_WITH_GATEWAY
        visa_seam::routeVxi11PortMapper(0);
        gateway.reset();
#endif
        simulator.reset();
    }

    // Each test gets its own session, identified and reset; init must return exactly VI_SUCCESS
    // here, while the clear of unit 1 may return any non-negative status.
    void SetUp() override {
        ASSERT_TRUE(simulator->started());
        switch (GetParam()) {
        case Link::Tcp:
            resource = simulator->tcpResource();
            break;
        case Link::Pty:
            resource = simulator->ptyResource();
            break;
        case Link::Vxi11:
#ifdef KORVATEP_TESTS_WITH_GATEWAY
            ASSERT_TRUE(gateway->started());
#endif
            // A fixed local address; the port-mapper routing from SetUpTestSuite takes it to the
            // gateway.
            resource = "TCPIP::127.0.0.1::inst0::INSTR";
            break;
        }
        // The pseudo-terminal link ends replies with CR, the TCP and VXI-11 links with LF.
        replyEnd = GetParam() == Link::Pty ? "\r" : "\n";
        ASSERT_EQ(KORVATEP_init(resource.c_str(), VI_TRUE, VI_TRUE, &session), VI_SUCCESS);
        ASSERT_GE(KORVATEP_clear(session, "1"), 0);
    }
    // A test that closes its session itself sets it to VI_NULL, so it is not closed a second time
    // here.
    void TearDown() override {
        if (session != VI_NULL) {
            EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
        }
    }

    // A text reply without the line end the instrument put after it.
    std::string text(const ViChar *reply) const {
        // Removes one character, enough because every reply end used here is one character:
        // "Balmique,...\n" becomes "Balmique,...".
        std::string result = reply;
        EXPECT_TRUE(result.ends_with(replyEnd)) << result;
        if (result.ends_with(replyEnd)) result.pop_back();
        return result;
    }

    // The oldest error-queue entry's number; the queue should hold no other.
    ViInt32 oldestError() const {
        // Preset so that a failed query that leaves the number alone is not taken for an empty
        // queue.
        ViInt32 number = 12345;
        ViChar message[256] = "";
        EXPECT_GE(KORVATEP_errorQuery(session, &number, message), 0);
        return number;
    }

    // A setting of unit 1 written and read back unchanged.
    template <typename T>
    void expectReadsBack(ViStatus (*set)(ViSession, const ViChar[], T), ViStatus (*get)(ViSession, const ViChar[], T *),
                         std::type_identity_t<T> value) const {
        // Value-initialized so that a query writing nothing still gives a defined value to
        // compare.
        T readBack{};
        EXPECT_GE(set(session, "1", value), 0);
        EXPECT_GE(get(session, "1", &readBack), 0);
        EXPECT_EQ(readBack, value);
    }

    static std::unique_ptr<SimProcess> simulator;
#ifdef KORVATEP_TESTS_WITH_GATEWAY
    static std::unique_ptr<GatewayProcess> gateway;
#endif
    std::string resource;
    std::string replyEnd;
    ViSession session = VI_NULL;
};

std::unique_ptr<SimProcess> Simulator::simulator;
#ifdef KORVATEP_TESTS_WITH_GATEWAY
std::unique_ptr<GatewayProcess> Simulator::gateway;
#endif

TEST_P(Simulator, OpensIdentifiesResetsClearsAndCloses) {
    ViChar id[129] = "", driver[129] = "", instrument[129] = "";
    EXPECT_GE(KORVATEP_idQuery(session, "1", id), 0);
    EXPECT_TRUE(text(id).starts_with("Balmique,")) << id;
    EXPECT_GE(KORVATEP_revisionQuery(session, "1", driver, instrument), 0);
    // The driver's own revision text is returned without any line end, so it is compared exactly
    // rather than through text().
    EXPECT_STREQ(driver, "V1.05, 04/01/2008, CVI 8.5.0");
    EXPECT_FALSE(text(instrument).empty());
    EXPECT_EQ(KORVATEP_reset(session, "1"), VI_SUCCESS);
    EXPECT_EQ(KORVATEP_clear(session, "1"), VI_SUCCESS);
    EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
    // Marks the session closed so TearDown skips it.
    session = VI_NULL;
}

TEST_P(Simulator, SettingsReadBack) {
    expectReadsBack(KORVATEP_GenerateDCVolt, KORVATEP_OutputVoltQuery, 12.5);
    expectReadsBack(KORVATEP_GenerateDCCurr, KORVATEP_OutputCurrQuery, 2.25);
    expectReadsBack(KORVATEP_ConfigOVP, KORVATEP_OutputOVPQuery, 30.0);
    expectReadsBack(KORVATEP_ConfigProtDelay, KORVATEP_protDelayQuery, 0.5);
    // The output is switched on here and off again later, so the test ends with it off.
    expectReadsBack(KORVATEP_OutState, KORVATEP_OutStateQuery, 1);
    expectReadsBack(KORVATEP_IsolationRelay, KORVATEP_IsoRelayQuery, 1);
    expectReadsBack(KORVATEP_SenseRelay, KORVATEP_SenseRelayQuery, 0);
    expectReadsBack(KORVATEP_ConfigVoltAve, KORVATEP_measVoltAveQuery, 4);
    expectReadsBack(KORVATEP_ConfigCurrAve, KORVATEP_measCurrAveQuery, 2);
    expectReadsBack(KORVATEP_OutState, KORVATEP_OutStateQuery, 0);
    expectReadsBack(KORVATEP_ConfigPort, KORVATEP_PortQuery, 5025);
    expectReadsBack(KORVATEP_ConfigTerm, KORVATEP_TermQuery, 1);
    expectReadsBack(KORVATEP_ConfigSlaveBaud, KORVATEP_SlaveBaudQuery, 9600.0);
    expectReadsBack(KORVATEP_ConfigAutoIP, KORVATEP_AutoIPQuery, 1);
    expectReadsBack(KORVATEP_ConfigLANLED, KORVATEP_LANLEDQuery, 1);
    expectReadsBack(KORVATEP_ConfigDHCPMode, KORVATEP_DHCPModeQuery, 1);
    // Any setting the instrument refused would have left an entry here.
    EXPECT_EQ(oldestError(), 0);
}

TEST_P(Simulator, SequencesReadBack) {
    ViReal64 value = -1, second = -1, third = -1;
    EXPECT_GE(KORVATEP_ConfigSoftLimits(session, "1", 31.0, 20.0), 0);
    EXPECT_GE(KORVATEP_SoftLimitsQuery(session, "1", &value, &second), 0);
    EXPECT_EQ(value, 31.0);
    EXPECT_EQ(second, 20.0);
    EXPECT_GE(KORVATEP_ConfigPowerOn(session, "1", 5.0, 1.0, 6.0), 0);
    EXPECT_GE(KORVATEP_PowerOnQuery(session, "1", &value, &second, &third), 0);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(second, 1.0);
    EXPECT_EQ(third, 6.0);
    // The simulator's units report fixed model numbers, which this pins for units 1 and 2.
    EXPECT_GE(KORVATEP_ModelQuery(session, "1", &value, &second), 0);
    EXPECT_EQ(value, 33.0);
    EXPECT_EQ(second, 33.0);
    EXPECT_GE(KORVATEP_ModelQuery(session, "2", &value, &second), 0);
    EXPECT_EQ(value, 8.0);
    EXPECT_EQ(second, 125.0);
    // The measured values depend on the simulator, so only the statuses are checked.
    EXPECT_GE(KORVATEP_MeasureDCVolt(session, "1", &value), 0);
    EXPECT_GE(KORVATEP_MeasureDCCurr(session, "1", &value), 0);
    EXPECT_EQ(oldestError(), 0);
}

TEST_P(Simulator, TriggersAndRamps) {
    ViReal64 value = -1;
    EXPECT_GE(KORVATEP_GenerateDCVolt(session, "1", 1.0), 0);
    EXPECT_GE(KORVATEP_ConfigDCVolt(session, "1", 3.0), 0);
    // After each trigger, the read-back shows the value configured before it.
    EXPECT_GE(KORVATEP_SendSWTrigger(session, "1", 1), 0);
    EXPECT_GE(KORVATEP_OutputVoltQuery(session, "1", &value), 0);
    EXPECT_DOUBLE_EQ(value, 3.0);
    EXPECT_GE(KORVATEP_ConfigDCCurr(session, "1", 1.5), 0);
    // Unit "0" is accepted here.
    EXPECT_GE(KORVATEP_SendSWTrigger(session, "0", 2), 0);
    EXPECT_GE(KORVATEP_OutputCurrQuery(session, "1", &value), 0);
    EXPECT_DOUBLE_EQ(value, 1.5);
    EXPECT_GE(KORVATEP_ConfigDCVolt(session, "1", 4.0), 0);
    EXPECT_GE(KORVATEP_ConfigDCCurr(session, "1", 2.0), 0);
    EXPECT_GE(KORVATEP_SendSWTrigger(session, "1", 3), 0);
    EXPECT_GE(KORVATEP_OutputVoltQuery(session, "1", &value), 0);
    EXPECT_DOUBLE_EQ(value, 4.0);
    EXPECT_GE(KORVATEP_ConfigDCVRamp(session, "1", 5.0, 100.0), 0);
    EXPECT_GE(KORVATEP_ConfigDCCRamp(session, "1", 3.0, 100.0), 0);
    EXPECT_GE(KORVATEP_SendSWTrigger(session, "1", 4), 0);
    EXPECT_GE(KORVATEP_AbortTrigger(session, "1"), 0);
    EXPECT_GE(KORVATEP_GenerateDCVRamp(session, "1", 2.0, 100.0), 0);
    EXPECT_GE(KORVATEP_GenerateDCCRamp(session, "1", 1.0, 100.0), 0);
    // Trigger arguments 1 to 4 are accepted and 5 is refused by the driver with
    // VI_ERROR_INV_PARAMETER, leaving the error queue empty.
    EXPECT_EQ(KORVATEP_SendSWTrigger(session, "1", 5), VI_ERROR_INV_PARAMETER);
    EXPECT_EQ(oldestError(), 0);
}

TEST_P(Simulator, ModesAndStatusRegisters) {
    ViUInt8 value = 0;
    ViChar registerText[128] = "";
    // Preset outside both accepted modes so that an untouched value fails.
    ViInt16 mode = -2;
    EXPECT_GE(KORVATEP_VoltMode(session, "1", 1), 0);
    EXPECT_GE(KORVATEP_ProtEventEnableQuery(session, "1", &value, registerText), 0);
    // The register text begins with the value in two hex digits: 66 is 42 in hex, 65 is 41 and 32
    // is 20; a zero register gives "00" alone.
    EXPECT_EQ(value, 66);
    EXPECT_STREQ(registerText, "42 - Constant Current, Foldback Mode");
    EXPECT_GE(KORVATEP_ServiceReqEnableQuery(session, "1", &value, registerText), 0);
    EXPECT_STREQ(registerText, "40 - Request Service");
    EXPECT_GE(KORVATEP_CurrMode(session, "1", 0), 0);
    EXPECT_GE(KORVATEP_ProtEventEnableQuery(session, "1", &value, registerText), 0);
    EXPECT_EQ(value, 65);
    EXPECT_GE(KORVATEP_NormalMode(session, "1"), 0);
    EXPECT_GE(KORVATEP_ProtEventEnableQuery(session, "1", &value, registerText), 0);
    EXPECT_STREQ(registerText, "00");
    EXPECT_GE(KORVATEP_ServiceReqEnableQuery(session, "1", &value, registerText), 0);
    EXPECT_EQ(value, 0);
    EXPECT_GE(KORVATEP_ConfigFoldback(session, "1", 0), 0);
    EXPECT_GE(KORVATEP_ConfigProtEventEnable(session, "1", 3), 0);
    EXPECT_GE(KORVATEP_ConfigSerReqEnable(session, "1", 0), 0);
    EXPECT_GE(KORVATEP_ConfigStandEventEnable(session, "1", 32), 0);
    EXPECT_GE(KORVATEP_StandEventEnableQuery(session, "1", &value, registerText), 0);
    EXPECT_STREQ(registerText, "20 - Command Error (Syntax)");
    // These registers change with the instrument's state, so only the statuses are checked.
    EXPECT_GE(KORVATEP_StatusByteQuery(session, "1", &value, registerText), 0);
    EXPECT_GE(KORVATEP_StandEventQuery(session, "1", &value, registerText), 0);
    EXPECT_GE(KORVATEP_ProtEventQuery(session, "1", &value, registerText), 0);
    EXPECT_GE(KORVATEP_ProtCondQuery(session, "1", &value, registerText), 0);
    EXPECT_GE(KORVATEP_ModeQuery(session, "1", &mode), 0);
    EXPECT_TRUE(mode == 0 || mode == 1) << mode;
    EXPECT_EQ(oldestError(), 0);
}

// The commands here are written successfully and return non-negative statuses; the instrument's
// refusals appear only in its error queue, read one entry at a time.
TEST_P(Simulator, ErrorQueueReportsRefusedValuesAndMissingUnits) {
    ViInt32 number = 0;
    ViChar message[256] = "";
    EXPECT_GE(KORVATEP_errorQuery(session, &number, message), 0);
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(std::string(message).starts_with("No error")) << message;
    // Refused as a value out of range.
    EXPECT_GE(KORVATEP_GenerateDCVolt(session, "1", 1000.0), 0);
    EXPECT_EQ(oldestError(), -222);
    ViReal64 value = -1;
    // Unit "9" does not exist, which the instrument reports as its own error.
    EXPECT_GE(KORVATEP_GenerateDCVolt(session, "9", 1.0), 0);
    EXPECT_EQ(oldestError(), -241);
    // Unit 2 exists, as ModelQuery showed, so this query leaves the queue empty.
    EXPECT_GE(KORVATEP_OutputVoltQuery(session, "2", &value), 0);
    EXPECT_EQ(oldestError(), 0);
}

TEST_P(Simulator, NetworkSerialLinkAndCalibrationDates) {
    struct TextSetting {
        ViStatus (*set)(ViSession, const ViChar[], const ViChar[]);
        ViStatus (*get)(ViSession, const ViChar[], ViChar[]);
        const char *value;
    };
    // Each text setting is written to unit 1 and read back with its line end removed.
    const TextSetting settings[] = {
        {KORVATEP_ConfigIp, KORVATEP_IpQuery, "192.168.0.20"},
        {KORVATEP_ConfigMask, KORVATEP_MaskQuery, "255.255.255.0"},
        {KORVATEP_ConfigGate, KORVATEP_GateQuery, "192.168.0.1"},
        {KORVATEP_ConfigDNS, KORVATEP_DNSQuery, "192.168.0.2"},
        {KORVATEP_ConfigHost, KORVATEP_HostQuery, "bench-supply-3"},
        {KORVATEP_ConfigDesc, KORVATEP_DescQuery, "Rack B shelf 2"},
    };
    for (const TextSetting &setting : settings) {
        SCOPED_TRACE(setting.value);
        ViChar reply[129] = "";
        EXPECT_GE(setting.set(session, "1", setting.value), 0);
        EXPECT_GE(setting.get(session, "1", reply), 0);
        EXPECT_EQ(text(reply), setting.value);
    }
    ViChar reply[129] = "";
    EXPECT_GE(KORVATEP_MACQuery(session, "1", reply), 0);
    EXPECT_FALSE(text(reply).empty());

    EXPECT_GE(KORVATEP_ConfigLastCalDate(session, "1", 17, 12, 2026), 0);
    EXPECT_GE(KORVATEP_LastCalDateQuery(session, "1", reply), 0);
    // The date reads back as day, month and year separated by single spaces.
    EXPECT_EQ(text(reply), "17 12 2026");
    EXPECT_GE(KORVATEP_ConfigNextCalDate(session, "1", 17, 12, 2027), 0);
    EXPECT_GE(KORVATEP_NextCalDateQuery(session, "1", reply), 0);
    EXPECT_EQ(text(reply), "17 12 2027");
    EXPECT_EQ(oldestError(), 0);
}

// The VXI-11 link runs only when the gateway is built in.
constexpr Link kLinks[] = {Link::Tcp, Link::Pty,
#ifdef KORVATEP_TESTS_WITH_GATEWAY
                           Link::Vxi11
#endif
};
// Each instance is named after its link, e.g. Links/Simulator.SettingsReadBack/Pty.
INSTANTIATE_TEST_SUITE_P(Links, Simulator, ::testing::ValuesIn(kLinks),
                         [](const auto &paramInfo) { return nameOf(paramInfo.param); });

}  // namespace
