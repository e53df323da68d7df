// Opening, verifying and closing sessions; the range checkers; and the
// descriptions of status codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "scripted_session.h"
#include "uimessage.h"

namespace {

using visa_seam::Op;

// Collects the driver's message popups instead of showing them.
class MessageCapture {
public:
    // Clears whatever an earlier test left in the shared static list before routing popups here,
    // so each test sees only the messages its own calls produced.
    MessageCapture() {
        messages().clear();
        SetMessagePopupHandler(&capture);
    }
    // Uninstalls the capture by passing nullptr; the collected list itself survives until the next
    // capture's constructor clears it.
    ~MessageCapture() { SetMessagePopupHandler(nullptr); }
    // A function-local static is one list shared by every instance, and the static capture
    // function can reach it without any context pointer.
    static std::vector<std::pair<std::string, std::string>> &messages() {
        static std::vector<std::pair<std::string, std::string>> shown;
        return shown;
    }

private:
    // Static so that it can be handed over as a plain function pointer; messages are kept in the
    // order the driver showed them.
    static int capture(const char *title, const char *message) {
        messages().emplace_back(title, message);
        return 0;
    }
};

// Its first eight characters are the ones the identification check compares, so every init with an
// identification query accepts it.
constexpr const char *identity = "Balmique, VQX33-33, SN123456, 2.50, 1.2";

// attributesSet records each attribute the driver set, in call order, so these lists pin both the
// values and the order; a kind that sets more, fewer or reordered attributes fails.
TEST(Init, SetsTheAttributesOfEachInterfaceKindInOrder) {
    using Settings = std::vector<std::pair<ViAttr, ViAttrState>>;
    // Both TCPIP kinds share one list: the time-out is set to 7000 and then to 8000 before the
    // queue length, END, termination-character, DMA, file-append and keep-alive settings.
    const Settings lanSettings = {{VI_ATTR_TMO_VALUE, 7000},        {VI_ATTR_TMO_VALUE, 8000},
                                  {VI_ATTR_MAX_QUEUE_LENGTH, 50},   {VI_ATTR_SEND_END_EN, VI_TRUE},
                                  {VI_ATTR_TERMCHAR_EN, VI_TRUE},   {VI_ATTR_DMA_ALLOW_EN, VI_FALSE},
                                  {VI_ATTR_FILE_APPEND_EN, VI_FALSE}, {VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE}};
    // The first member is a reference, bound by aggregate initialization to the global kinds, so
    // no InterfaceKind is copied.
    const std::pair<const InterfaceKind &, Settings> cases[] = {
        {gpibKind, {{VI_ATTR_TMO_VALUE, 7000}}},
        {serialKind,
         {{VI_ATTR_TMO_VALUE, 7000},
          {VI_ATTR_ASRL_BAUD, 19200},
          {VI_ATTR_ASRL_DATA_BITS, 8},
          {VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE},
          {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE},
          {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE},
          {VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR},
          {VI_ATTR_TERMCHAR, 13}}},
        {lanKind, lanSettings},
        {vxi11Kind, lanSettings},
    };
    for (const auto &[kind, settings] : cases) {
        SCOPED_TRACE(kind.name);
        // Installed per iteration and before init, so each kind opens against a fresh script whose
        // log holds only this init's calls.
        visa_seam::InstalledScript script(kind.resource);
        ViSession session = VI_NULL;
        ASSERT_EQ(KORVATEP_init(kind.resource, VI_FALSE, VI_FALSE, &session), VI_SUCCESS);
        EXPECT_EQ(script->attributesSet(), settings);
        // With both the identification query and the reset off, init configures the session but
        // sends no command.
        EXPECT_TRUE(script->writes().empty());
        EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
    }
}

TEST(Init, IdentifiesAndResetsTheFirstUnit) {
    for (const InterfaceKind &kind : allKinds) {
        SCOPED_TRACE(kind.name);
        visa_seam::InstalledScript script(kind.resource);
        script->queueReply(std::string(identity) + kind.replyEnd);
        ViSession session = VI_NULL;
        EXPECT_EQ(KORVATEP_init(kind.resource, VI_TRUE, VI_TRUE, &session), VI_SUCCESS);
        EXPECT_NE(session, static_cast<ViSession>(VI_NULL));
        // The unit number follows the command name directly, with no separator, and each command
        // carries the kind's own command end.
        const std::vector<std::string> expected = {std::string("*IDN1?") + kind.commandEnd,
                                                   std::string("*RST1") + kind.commandEnd};
        EXPECT_EQ(script->writes(), expected);
        EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
    }
}

// Init reports the status of the last exchange it made: the identification read ends on the
// termination character, the reset write gives plain success, and with neither step the open
// itself gives VI_SUCCESS.
TEST(Init, ReturnsTheStatusOfTheLastStepThatGaveOne) {
    struct Case {
        ViBoolean idQuery, reset;
        ViStatus expected;
    };
    for (const Case &c : {Case{VI_FALSE, VI_FALSE, VI_SUCCESS}, Case{VI_TRUE, VI_FALSE, VI_SUCCESS_TERM_CHAR},
                          Case{VI_FALSE, VI_TRUE, VI_SUCCESS}}) {
        visa_seam::InstalledScript script(lanKind.resource);
        // Queued in every case, including those that never read it, so the cases differ only in
        // their flags.
        script->queueReply(std::string(identity) + "\n");
        ViSession session = VI_NULL;
        EXPECT_EQ(KORVATEP_init(lanKind.resource, c.idQuery, c.reset, &session), c.expected);
        EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
    }
}

// Eight characters, compared without regard to case: "BALMIQ" is too short, "Balmiqe," differs in
// its seventh, and anything after the eighth is ignored.
TEST(Init, IdentificationCheckComparesOnlyTheFirstEightCharactersIgnoringCase) {
    struct Case {
        const char *reply;
        ViStatus expected;
    };
    const Case cases[] = {
        {"balmique,VQX8-125,SN1,1.0,1.0", VI_SUCCESS},
        {"BALMIQUE", VI_SUCCESS},
        {"BalmiqueX and more", VI_SUCCESS},
        {"BALMIQ", VI_ERROR_FAIL_ID_QUERY},
        {"Balmiqe, VQX33-33", VI_ERROR_FAIL_ID_QUERY},
        {"Keysight Technologies,E36313A", VI_ERROR_FAIL_ID_QUERY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        visa_seam::InstalledScript script(gpibKind.resource);
        script->queueReply(c.reply);
        // Preset to a non-null value so that a failing init can be seen writing VI_NULL back.
        ViSession session = 12345;
        EXPECT_EQ(KORVATEP_init(gpibKind.resource, VI_TRUE, VI_FALSE, &session), c.expected);
        // A negative status means failure, which must both null the handle and leave a close as
        // the last VISA call.
        if (c.expected < 0) {
            EXPECT_EQ(session, static_cast<ViSession>(VI_NULL));
            EXPECT_EQ(script->calls().back().op, Op::Close);
        } else {
            EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
        }
    }
}

TEST(Init, FailedIdentificationOrResetClosesEverything) {
    struct Case {
        const char *name;
        Op op;
        int nth;
        ViStatus injected;
    };
    // nth counts calls of that operation from the script's start: the identification uses the
    // first write and lock, the reset the second, so each step takes its own lock.
    const Case cases[] = {
        {"identification read times out", Op::Read, 1, VI_ERROR_TMO},
        {"identification write fails", Op::Write, 1, VI_ERROR_IO},
        {"reset write fails", Op::Write, 2, VI_ERROR_CONN_LOST},
        {"reset lock refused", Op::Lock, 2, VI_ERROR_TMO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        visa_seam::InstalledScript script(lanKind.resource);
        script->queueReply(std::string(identity) + "\n");
        script->failAt(c.op, c.nth, c.injected);
        ViSession session = 12345;
        // Whatever status was injected comes back from init unchanged.
        EXPECT_EQ(KORVATEP_init(lanKind.resource, VI_TRUE, VI_TRUE, &session), c.injected);
        EXPECT_EQ(session, static_cast<ViSession>(VI_NULL));
        EXPECT_EQ(script->calls().back().op, Op::Close);
    }
}

// Callers take any non-negative status as an open session, so a completion
// code from the reset must not close it.
TEST(Init, APositiveResetStatusKeepsTheSessionOpen) {
    visa_seam::InstalledScript script(lanKind.resource);
    script->queueReply(std::string(identity) + "\n");
    // Injects a positive warning as the status of the reset write, not a failure.
    script->failAt(Op::Write, 2, VI_WARN_NSUP_RESET);
    ViSession session = VI_NULL;
    EXPECT_EQ(KORVATEP_init(lanKind.resource, VI_TRUE, VI_TRUE, &session), VI_WARN_NSUP_RESET);
    ASSERT_NE(session, static_cast<ViSession>(VI_NULL));
    EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
}

// Both failures happen before any command could be written; each shows one popup and returns
// VISA's status as it stands.
TEST(Init, OpenFailuresAreShownAndReturned) {
    MessageCapture capture;
    ViSession session = VI_NULL;
    // Fails the resource-manager open before any script exists, so init stops at its very first
    // VISA call.
    visa_seam::failNextOpenDefaultRM(VI_ERROR_SYSTEM_ERROR);
    EXPECT_EQ(KORVATEP_init(gpibKind.resource, VI_TRUE, VI_TRUE, &session), VI_ERROR_SYSTEM_ERROR);

    visa_seam::InstalledScript script(gpibKind.resource);
    // The second attempt gets past the resource manager and fails at viOpen instead.
    script->failAt(Op::Open, 1, VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(KORVATEP_init(gpibKind.resource, VI_TRUE, VI_TRUE, &session), VI_ERROR_RSRC_NFOUND);
    EXPECT_TRUE(script->writes().empty());

    // Each popup text is the failing VISA function's name, a dash, and its status in eight
    // upper-case hex digits.
    const std::vector<std::pair<std::string, std::string>> expected = {{"KORVATEP Error", "viOpenDefaultRM - BFFF0000"},
                                                                       {"KORVATEP Error", "viOpen - BFFF0011"}};
    EXPECT_EQ(MessageCapture::messages(), expected);
}

// These names reach VISA's own parser; the driver forwards the refusal and shows one popup per
// name.
TEST(Init, MalformedResourceNamesAreRefusedByVisaAndShown) {
    MessageCapture capture;
    for (const char *name : {"TCPIP::SOCKET", "TCPIP0::SOCKET", "TCPIP:::SOCKET", "tcpip::socket"}) {
        SCOPED_TRACE(name);
        ViSession session = 12345;
        EXPECT_EQ(KORVATEP_init(name, VI_TRUE, VI_TRUE, &session), VI_ERROR_INV_RSRC_NAME);
    }
    ASSERT_EQ(MessageCapture::messages().size(), 4u);
    EXPECT_EQ(MessageCapture::messages()[0].second, "viOpen - BFFF0012");
}

// Parameter errors name the position: the resource name is the first parameter and the session
// pointer the fourth.
TEST(Init, NullArgumentsAreRefused) {
    ViSession session = VI_NULL;
    EXPECT_EQ(KORVATEP_init(nullptr, VI_TRUE, VI_TRUE, &session), VI_ERROR_PARAMETER1);
    EXPECT_EQ(KORVATEP_init(gpibKind.resource, VI_TRUE, VI_TRUE, nullptr), VI_ERROR_PARAMETER4);
}

// After a close the handle is stale: a second close and any command on it return some negative
// status, whose exact code is not pinned.
TEST(Close, ClosesOnceAndThenReportsTheClosedSession) {
    visa_seam::InstalledScript script(gpibKind.resource);
    ViSession session = VI_NULL;
    ASSERT_EQ(KORVATEP_init(gpibKind.resource, VI_FALSE, VI_FALSE, &session), VI_SUCCESS);
    EXPECT_EQ(KORVATEP_close(session), VI_SUCCESS);
    EXPECT_EQ(script->calls().back().op, Op::Close);
    EXPECT_LT(KORVATEP_close(session), 0);
    EXPECT_LT(KORVATEP_reset(session, "1"), 0);
}

// initCleanUp closes the instrument session and the resource manager, nulls the session handle,
// and passes even a positive status through unchanged; the later viClose fails because the manager
// is already closed.
TEST(InitCleanUp, ClosesBothSessionsAndReturnsTheStatusUnchanged) {
    ViSession resourceManager = VI_NULL, session = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&resourceManager), VI_SUCCESS);
    visa_seam::InstalledScript script(gpibKind.resource);
    ASSERT_EQ(viOpen(resourceManager, gpibKind.resource, VI_NULL, 0, &session), VI_SUCCESS);
    EXPECT_EQ(KORVATEP_initCleanUp(resourceManager, &session, VI_WARN_NSUP_RESET), VI_WARN_NSUP_RESET);
    EXPECT_EQ(session, static_cast<ViSession>(VI_NULL));
    EXPECT_LT(viClose(resourceManager), 0);
}

// Both bounds count as inside, with no tolerance past them, and NaN is outside even between
// negative and positive infinity.
TEST(RangeCheckers, BoundsAreInsideAndNaNIsOutside) {
    // Only 0 and 1 are valid booleans.
    EXPECT_EQ(KORVATEP_invalidViBooleanRange(0), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViBooleanRange(1), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViBooleanRange(2), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViInt16Range(-5, -5, 10), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViInt16Range(11, -5, 10), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViInt32Range(-2147483647 - 1, -2147483647 - 1, 0), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViInt32Range(1, -1, 0), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViUInt8Range(255, 0, 255), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViUInt8Range(3, 4, 255), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViUInt16Range(65535, 1, 65535), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViUInt16Range(0, 1, 65535), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViUInt32Range(4294967295u, 0, 4294967295u), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViUInt32Range(5, 6, 7), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViReal32Range(1.5f, 1.5f, 2.0f), VI_FALSE);
    EXPECT_EQ(KORVATEP_invalidViReal32Range(NAN, -INFINITY, INFINITY), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViReal64Range(2.0, 1.5, 2.0), VI_FALSE);
    // A value just above the maximum is already out of range.
    EXPECT_EQ(KORVATEP_invalidViReal64Range(2.0000001, 1.5, 2.0), VI_TRUE);
    EXPECT_EQ(KORVATEP_invalidViReal64Range(NAN, -INFINITY, INFINITY), VI_TRUE);
}

// Lookup order: VISA's own description first, then the driver's table for its codes, and otherwise
// "Unknown Error" with the code in eight hex digits and VI_WARN_UNKNOWN_STATUS as the return.
TEST(ErrorMessage, VisaFirstThenTheDriversTableThenUnknown) {
    struct Case {
        ViStatus code;
        ViStatus expected;
        const char *message;  // nullptr: VISA's own description
    };
    const Case cases[] = {
        {VI_ERROR_PARAMETER2, VI_SUCCESS, "ERROR: Parameter 2 out of range"},
        {VI_ERROR_FAIL_ID_QUERY, VI_SUCCESS, "ERROR: Identification query failed"},
        {VI_WARN_NSUP_REV_QUERY, VI_SUCCESS, "WARNING: Revision Query not supported"},
        {KORVATEP_ERROR_INTERPRETING_RESPONSE, VI_SUCCESS, "ERROR: Interpreting the instrument's response"},
        {static_cast<ViStatus>(0xBFFC0802), VI_WARN_UNKNOWN_STATUS, "Unknown Error 0xBFFC0802"},
        {static_cast<ViStatus>(0x12345678), VI_WARN_UNKNOWN_STATUS, "Unknown Error 0x12345678"},
        {VI_ERROR_TMO, VI_SUCCESS, nullptr},
    };
    // VISA's part of the lookup needs an open resource-manager session.
    ViSession resourceManager = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&resourceManager), VI_SUCCESS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ViChar message[256] = "";
        EXPECT_EQ(KORVATEP_errorMessage(resourceManager, c.code, message), c.expected);
        if (c.message) {
            EXPECT_STREQ(message, c.message);
        } else {
            // VISA's wording is not pinned, only that it is present and is not the unknown
            // fallback.
            EXPECT_GT(std::string(message).size(), 0u);
            EXPECT_EQ(std::string(message).find("Unknown"), std::string::npos);
        }
    }
    viClose(resourceManager);
}

}  // namespace
