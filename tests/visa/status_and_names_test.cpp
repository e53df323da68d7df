// viStatusDesc, resource names, attributes and handles: what holds for
// every backend.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "visa_session.h"
#include "visa_test_seam.h"

namespace {

// Calls viStatusDesc with no session into a zero-filled VI_FIND_BUFLEN buffer and returns both the
// call's own status and the text up to the first NUL. Because of the zero fill, a call that writes
// nothing yields an empty string rather than leftover bytes.
std::pair<ViStatus, std::string> describe(ViStatus status) {
    ViChar text[VI_FIND_BUFLEN] = {};
    const ViStatus result = viStatusDesc(VI_NULL, status, text);
    return {result, text};
}

// Every status in the table must be described successfully, with text that begins with the
// constant's exact name followed by ": ". A status the library can return but that is missing here
// goes unchecked, so a new return code belongs in this list.
TEST(StatusDescription, EveryStatusTheLibraryReturnsIsDescribedUnderItsName) {
    const std::pair<ViStatus, const char *> returned[] = {
        {VI_SUCCESS, "VI_SUCCESS"},
        {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR"},
        {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT"},
        {VI_SUCCESS_NESTED_EXCLUSIVE, "VI_SUCCESS_NESTED_EXCLUSIVE"},
        {VI_WARN_NULL_OBJECT, "VI_WARN_NULL_OBJECT"},
        {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS"},
        {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR"},
        {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT"},
        {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED"},
        {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND"},
        {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME"},
        {VI_ERROR_INV_ACC_MODE, "VI_ERROR_INV_ACC_MODE"},
        {VI_ERROR_TMO, "VI_ERROR_TMO"},
        {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR"},
        {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE"},
        {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY"},
        {VI_ERROR_INV_LOCK_TYPE, "VI_ERROR_INV_LOCK_TYPE"},
        {VI_ERROR_IO, "VI_ERROR_IO"},
        {VI_ERROR_NLISTENERS, "VI_ERROR_NLISTENERS"},
        {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER"},
        {VI_ERROR_USER_BUF, "VI_ERROR_USER_BUF"},
        {VI_ERROR_RSRC_BUSY, "VI_ERROR_RSRC_BUSY"},
        {VI_ERROR_SESN_NLOCKED, "VI_ERROR_SESN_NLOCKED"},
        {VI_ERROR_LIBRARY_NFOUND, "VI_ERROR_LIBRARY_NFOUND"},
        {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST"},
        {VI_SUCCESS_EVENT_DIS, "VI_SUCCESS_EVENT_DIS"},
        {VI_SUCCESS_QUEUE_EMPTY, "VI_SUCCESS_QUEUE_EMPTY"},
        {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR"},
        {VI_ERROR_INV_EVENT, "VI_ERROR_INV_EVENT"},
        {VI_ERROR_INV_MECH, "VI_ERROR_INV_MECH"},
        {VI_ERROR_NENABLED, "VI_ERROR_NENABLED"},
        {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK"},
        {VI_ERROR_INV_PROT, "VI_ERROR_INV_PROT"},
    };
    for (const auto &[status, name] : returned) {
        const auto [result, text] = describe(status);
        EXPECT_EQ(result, VI_SUCCESS) << name;
        // rfind with a start position of 0 can only match at the very beginning, so it returns 0
        // exactly when the text starts with the prefix. For example, "VI_ERROR_TMO: ..." passes,
        // while a bare "VI_ERROR_TMO" without the colon gives npos and fails.
        EXPECT_EQ(text.rfind(std::string(name) + ": ", 0), 0u) << text;
    }
    // The library-missing description must name linux-gpib, the library whose absence the Gpib
    // test below provokes through libgpib.so.0.
    EXPECT_NE(describe(VI_ERROR_LIBRARY_NFOUND).second.find("linux-gpib"), std::string::npos);
}

// Any code outside the known table must give the warning VI_WARN_UNKNOWN_STATUS, not success, and
// still fill in some text. The literal codes are used only as values the table does not hold.
TEST(StatusDescription, CodesItDoesNotKnowAreAnsweredAsUnknown) {
    // The instrument driver's own codes are among them: it describes those itself.
    for (const ViStatus status : {static_cast<ViStatus>(0xBFFC0011), static_cast<ViStatus>(0xBFFC0800),
                                  static_cast<ViStatus>(0x3FFC0101), static_cast<ViStatus>(0x12345678)}) {
        const auto [result, text] = describe(status);
        EXPECT_EQ(result, VI_WARN_UNKNOWN_STATUS);
        EXPECT_FALSE(text.empty());
    }
    // A null text buffer is refused with VI_ERROR_USER_BUF rather than written through.
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_SUCCESS, nullptr), VI_ERROR_USER_BUF);
}

// Collects the outputs of viParseRsrcEx. The fields start at values that none of the expected rows
// use (board 0xFFFF, alias "?"), so a field the call never writes shows up as a mismatch.
struct Parsed {
    ViStatus status;
    ViUInt16 interfaceType = 0, board = 0xFFFF;
    std::string resourceClass, expanded, alias = "?";
};

// The buffers are prefilled with "?" so that an output the call leaves untouched reads back as "?"
// rather than empty. The status is stored even when parsing fails, so callers must check it before
// trusting the other fields.
Parsed parse(const ResourceManager &rm, const char *name) {
    Parsed parsed{};
    ViChar resourceClass[VI_FIND_BUFLEN] = "?", expanded[VI_FIND_BUFLEN] = "?", alias[VI_FIND_BUFLEN] = "?";
    parsed.status =
        viParseRsrcEx(rm.handle(), name, &parsed.interfaceType, &parsed.board, resourceClass, expanded, alias);
    parsed.resourceClass = resourceClass;
    parsed.expanded = expanded;
    parsed.alias = alias;
    return parsed;
}

// Each row gives an accepted spelling and its canonical form. Keywords may be in any case, a
// missing board becomes 0, a bare IPv6 host is put in brackets, and an INSTR name without a device
// gets inst0. For example, "TCPIP::::1::8003::SOCKET" takes "::1" as the host and expands to
// "TCPIP0::[::1]::8003::SOCKET", and "asrl4" alone becomes board 4, "ASRL4::INSTR".
TEST(ResourceNames, AcceptedFormsAndWhatTheyName) {
    struct Row {
        const char *name;
        ViUInt16 interfaceType, board;
        const char *resourceClass, *expanded;
    };
    const Row rows[] = {
        {"TCPIP::192.168.1.5::5025::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::192.168.1.5::5025::SOCKET"},
        {"tcpip0::Bench-PSU::5025::socket", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::Bench-PSU::5025::SOCKET"},
        {"TCPIP1::[::1]::8003::SOCKET", VI_INTF_TCPIP, 1, "SOCKET", "TCPIP1::[::1]::8003::SOCKET"},
        {"TCPIP::::1::8003::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::[::1]::8003::SOCKET"},
        {"TCPIP::fe80::1%eth0::8003::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::[fe80::1%eth0]::8003::SOCKET"},
        {"ASRL1::INSTR", VI_INTF_ASRL, 1, "INSTR", "ASRL1::INSTR"},
        {"asrl4", VI_INTF_ASRL, 4, "INSTR", "ASRL4::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", VI_INTF_ASRL, 0, "INSTR", "ASRL/dev/ttyUSB0::INSTR"},
        {"asrl/dev/pts/7::instr", VI_INTF_ASRL, 0, "INSTR", "ASRL/dev/pts/7::INSTR"},
        {"GPIB::5::INSTR", VI_INTF_GPIB, 0, "INSTR", "GPIB0::5::INSTR"},
        {"gpib1::30::2::instr", VI_INTF_GPIB, 1, "INSTR", "GPIB1::30::2::INSTR"},
        {"GPIB2::7", VI_INTF_GPIB, 2, "INSTR", "GPIB2::7::INSTR"},
        {"TCPIP::127.0.0.1::INSTR", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::127.0.0.1::inst0::INSTR"},
        {"TCPIP::bench-psu", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::bench-psu::inst0::INSTR"},
        {"tcpip1::gw.lab::gpib0,5::instr", VI_INTF_TCPIP, 1, "INSTR", "TCPIP1::gw.lab::gpib0,5::INSTR"},
        {"TCPIP::[fe80::1%eth0]::inst1::INSTR", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::[fe80::1%eth0]::inst1::INSTR"},
    };
    // A single manager serves every row, since parsing only needs a valid manager handle.
    ResourceManager rm;
    for (const Row &row : rows) {
        // Tags every failure in this iteration with the row's name, because the loop body is
        // shared by all rows.
        SCOPED_TRACE(row.name);
        const Parsed parsed = parse(rm, row.name);
        EXPECT_EQ(parsed.status, VI_SUCCESS);
        EXPECT_EQ(parsed.interfaceType, row.interfaceType);
        EXPECT_EQ(parsed.board, row.board);
        EXPECT_EQ(parsed.resourceClass, row.resourceClass);
        EXPECT_EQ(parsed.expanded, row.expanded);
        // The alias must come back empty rather than as the "?" prefill, which proves the call
        // wrote it.
        EXPECT_EQ(parsed.alias, "") << "no aliases are kept";
        // The short form viParseRsrc must agree with the extended form on type and board; board
        // starts at 0xFFFF for the same reason as in Parsed.
        ViUInt16 type = 0, board = 0xFFFF;
        EXPECT_EQ(viParseRsrc(rm.handle(), row.name, &type, &board), VI_SUCCESS);
        EXPECT_EQ(type, row.interfaceType);
        EXPECT_EQ(board, row.board);
    }
}

// Every name in the list must be refused in the same way by viParseRsrcEx, viParseRsrc and viOpen,
// so the three share one notion of a valid name.
TEST(ResourceNames, MalformedOrUnsupportedNamesAreRefused) {
    const char *refused[] = {
        "",
        "TCPIP::host::5025::INSTR",    // a port is no device name: a raw socket ends in ::SOCKET
        "TCPIP::::1::INSTR",           // an instrument's IPv6 host goes in brackets
        "TCPIP::[::1::INSTR",
        "TCPIP::host::::INSTR",        // no device
        "TCPIP::host::inst0::x::INSTR",
        "TCPIP::INSTR",
        "TCPIP::host::SOCKET",         // no port
        "TCPIP::host::0::SOCKET",      // port 0
        "TCPIP::host::70000::SOCKET",  // port too large
        "TCPIP::::5025::SOCKET",       // no host
        "TCPIP::ho st::5025::SOCKET",  // no VISA name holds a blank or a control character
        "TCPIP::host\n::5025::SOCKET",
        "TCPIPx::host::5025::SOCKET",
        "TCPIP::SOCKET",  // shorter than its separator and suffix together
        "TCPIP0::SOCKET",
        "TCPIP:::SOCKET",
        "tcpip::socket",
        "TCPIP::::SOCKET",
        "TCPIP",
        "ASRL0::INSTR",  // ports count from 1
        "ASRL::INSTR",
        "ASRLx::INSTR",
        "ASRL/dev/pts/1::2::INSTR",
        "GPIB::31::INSTR",  // primary addresses end at 30
        "GPIB::5::31::INSTR",
        "GPIB::::INSTR",
        "GPIB::",
        "GPIB-VXI::5::INSTR",
        "USB::0x1234::0x5678::SN::INSTR",
    };
    // Names whose expanded form would not fit a resource-name buffer: refused, never cut.
    const std::string longPath = "ASRL/dev/" + std::string(265, 'p') + "::INSTR";  // 281 bytes
    // "TCPIP::" (7) + 234 + "::5025::SOCKET" (14) = 255 bytes. Expansion inserts the board digit,
    // giving 256, which with its NUL no longer fits a VI_FIND_BUFLEN buffer.
    const std::string longHost = "TCPIP::" + std::string(234, 'h') + "::5025::SOCKET";  // 255, expanded 256
    // "ASRL/dev/" (9) and "::INSTR" (7) account for the 16. This name is therefore VI_FIND_BUFLEN
    // - 1 bytes long and just fits with its NUL, while pathOneLonger is one byte too long.
    const std::string longestPath = "ASRL/dev/" + std::string(VI_FIND_BUFLEN - 1 - 16, 'p') + "::INSTR";
    const std::string pathOneLonger = "ASRL/dev/" + std::string(VI_FIND_BUFLEN - 16, 'p') + "::INSTR";
    // Pins the computed lengths, so an edit to the literals cannot quietly move a name to the
    // other side of the limit.
    ASSERT_EQ(longPath.size(), 281u);
    ASSERT_EQ(longHost.size(), 255u);
    ResourceManager rm;
    // Each over-long name must be refused both by parsing and by opening, never truncated to fit.
    for (const std::string &name : {longPath, longHost, pathOneLonger}) {
        SCOPED_TRACE(name);
        const Parsed parsed = parse(rm, name.c_str());
        EXPECT_EQ(parsed.status, VI_ERROR_INV_RSRC_NAME);
        EXPECT_EQ(Session(rm, name).openStatus(), VI_ERROR_INV_RSRC_NAME);
    }
    // At exactly VI_FIND_BUFLEN - 1 bytes the name is accepted. It is already canonical, so its
    // expansion equals the input.
    const Parsed longest = parse(rm, longestPath.c_str());
    EXPECT_EQ(longest.status, VI_SUCCESS) << "the longest that fits";
    EXPECT_EQ(longest.expanded, longestPath);

    for (const char *name : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parse(rm, name).status, VI_ERROR_INV_RSRC_NAME);
        // These outputs only give the call somewhere to write; their values are not checked after
        // a refusal.
        ViUInt16 type = 0, board = 0;
        EXPECT_EQ(viParseRsrc(rm.handle(), name, &type, &board), VI_ERROR_INV_RSRC_NAME);
        EXPECT_EQ(Session(rm, name).openStatus(), VI_ERROR_INV_RSRC_NAME);
    }
}

// A handle that is not a live manager (rm.handle() + 1000 here) gives VI_ERROR_INV_OBJECT. A null
// name is a name error, not a crash.
TEST(ResourceNames, ParsingNeedsAResourceManagerAndAName) {
    ResourceManager rm;
    ViUInt16 type = 0, board = 0;
    EXPECT_EQ(viParseRsrc(rm.handle() + 1000, "GPIB::5::INSTR", &type, &board), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viParseRsrc(rm.handle(), nullptr, &type, &board), VI_ERROR_INV_RSRC_NAME);
}

// The test runs only when libgpib.so.0 cannot be loaded. The probe's dlclose releases the library
// so it leaves nothing loaded behind.
TEST(Gpib, WithoutLinuxGpibOpeningSaysTheLibraryIsMissing) {
    if (void *library = dlopen("libgpib.so.0", RTLD_LAZY)) {
        dlclose(library);
        GTEST_SKIP() << "linux-gpib is installed here";
    }
    ResourceManager rm;
    Session session(rm, "GPIB0::5::INSTR");
    EXPECT_EQ(session.openStatus(), VI_ERROR_LIBRARY_NFOUND);
    // A failed open leaves the handle at VI_NULL, so the Session destructor makes no viClose call.
    EXPECT_EQ(session.handle(), static_cast<ViSession>(VI_NULL));
}

// Registers each name in kNames with visa_seam::installScripted before every test and removes them
// all afterwards. The sessions are locals of the test body, so they are closed before TearDown
// runs.
class Attributes : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : kNames) visa_seam::installScripted(name);
    }
    void TearDown() override { visa_seam::removeAllScripted(); }
    // The tests index this array by interface: 0 is LAN socket, 1 is serial port 2, and 2 is GPIB
    // address 7.
    static constexpr const char *kNames[] = {"TCPIP::10.0.0.2::5025::SOCKET", "ASRL2::INSTR", "GPIB::7::INSTR"};
    ResourceManager rm;
};

TEST_F(Attributes, DefaultsAndIdentityPerInterface) {
    Session lan(rm, kNames[0]), serial(rm, kNames[1]), gpib(rm, kNames[2]);
    // Prefills 0xDEADBEEF so that a narrower attribute leaves the untouched high bytes visible. On
    // a little-endian host, an 8-bit VI_ATTR_TERMCHAR of '\n' reads back as 0xDEADBE0A, and a
    // 16-bit value keeps 0xDEAD in the top half. A failed get returns 0xFFFFFFFF, which matches no
    // row.
    const auto number = [](const Session &session, ViAttr attribute) {
        ViUInt32 value = 0xDEADBEEF;  // every attribute here is at most 32 bits wide
        const ViStatus status = viGetAttribute(session.handle(), attribute, &value);
        return status == VI_SUCCESS ? value : 0xFFFFFFFF;
    };
    struct Row {
        const Session &session;
        ViAttr attribute;
        ViUInt32 expected;
    };
    // Narrow types are stored with their own width: the bytes beyond stay.
    const Row rows[] = {
        {lan, VI_ATTR_TMO_VALUE, 2000},
        {lan, VI_ATTR_TERMCHAR, 0xDEADBE00 | '\n'},
        {lan, VI_ATTR_TERMCHAR_EN, 0xDEAD0000 | VI_FALSE},
        {lan, VI_ATTR_INTF_TYPE, 0xDEAD0000 | VI_INTF_TCPIP},
        {lan, VI_ATTR_TCPIP_PORT, 0xDEAD0000 | 5025},
        {lan, VI_ATTR_TCPIP_NODELAY, 0xDEAD0000 | VI_TRUE},
        {lan, VI_ATTR_RM_SESSION, rm.handle()},
        {serial, VI_ATTR_INTF_TYPE, 0xDEAD0000 | VI_INTF_ASRL},
        {serial, VI_ATTR_INTF_NUM, 0xDEAD0000 | 2},
        {serial, VI_ATTR_ASRL_BAUD, 9600},
        {serial, VI_ATTR_ASRL_END_IN, 0xDEAD0000 | VI_ASRL_END_TERMCHAR},
        {serial, VI_ATTR_ASRL_END_OUT, 0xDEAD0000 | VI_ASRL_END_NONE},
        {gpib, VI_ATTR_INTF_TYPE, 0xDEAD0000 | VI_INTF_GPIB},
        {gpib, VI_ATTR_GPIB_PRIMARY_ADDR, 0xDEAD0000 | 7},
        {gpib, VI_ATTR_RSRC_LOCK_STATE, VI_NO_LOCK},
    };
    // On failure, the attribute id is printed in hex.
    for (const Row &row : rows)
        EXPECT_EQ(number(row.session, row.attribute), row.expected) << std::hex << row.attribute;

    // String attributes are read into a character buffer; the LAN address comes back without its
    // port or keywords.
    ViChar text[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viGetAttribute(lan.handle(), VI_ATTR_TCPIP_ADDR, text), VI_SUCCESS);
    EXPECT_STREQ(text, "10.0.0.2");
    EXPECT_EQ(viGetAttribute(serial.handle(), VI_ATTR_RSRC_NAME, text), VI_SUCCESS);
    EXPECT_STREQ(text, "ASRL2::INSTR");
}

// Each row pins the status that one set returns. A known attribute on the wrong interface gives
// VI_ERROR_NSUP_ATTR, an unknown id gives the same, a value out of range gives
// VI_ERROR_NSUP_ATTR_STATE (TERMCHAR 256 needs more than 8 bits, TERMCHAR_EN 2 is not a boolean),
// and a fixed one such as the port gives VI_ERROR_ATTR_READONLY.
TEST_F(Attributes, SettingIsCheckedAgainstTheInterfaceAndTheValue) {
    Session lan(rm, kNames[0]), serial(rm, kNames[1]);
    struct Row {
        const Session &session;
        ViAttr attribute;
        ViAttrState value;
        ViStatus expected;
    };
    const Row rows[] = {
        {lan, VI_ATTR_TMO_VALUE, 8000, VI_SUCCESS},
        {lan, VI_ATTR_MAX_QUEUE_LENGTH, 50, VI_SUCCESS},
        {lan, VI_ATTR_SEND_END_EN, VI_TRUE, VI_SUCCESS},
        {lan, VI_ATTR_DMA_ALLOW_EN, VI_FALSE, VI_SUCCESS},
        {lan, VI_ATTR_FILE_APPEND_EN, VI_FALSE, VI_SUCCESS},
        {lan, VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE, VI_SUCCESS},
        {lan, VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
        {lan, VI_ATTR_ASRL_BAUD, 19200, VI_ERROR_NSUP_ATTR},
        {lan, VI_ATTR_TCPIP_PORT, 1, VI_ERROR_ATTR_READONLY},
        {lan, 0x3FFF7777, 1, VI_ERROR_NSUP_ATTR},
        {serial, VI_ATTR_ASRL_BAUD, 19200, VI_SUCCESS},
        {serial, VI_ATTR_ASRL_DATA_BITS, 8, VI_SUCCESS},
        {serial, VI_ATTR_ASRL_DATA_BITS, 9, VI_ERROR_NSUP_ATTR_STATE},
        {serial, VI_ATTR_ASRL_PARITY, VI_ASRL_PAR_NONE, VI_SUCCESS},
        {serial, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE, VI_SUCCESS},
        {serial, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5, VI_ERROR_NSUP_ATTR_STATE},
        {serial, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_NONE, VI_SUCCESS},
        {serial, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR, VI_ERROR_NSUP_ATTR_STATE},
        {serial, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR, VI_SUCCESS},
        {serial, VI_ATTR_ASRL_END_IN, VI_ASRL_END_BREAK, VI_ERROR_NSUP_ATTR_STATE},
        {serial, VI_ATTR_TERMCHAR, 13, VI_SUCCESS},
        {serial, VI_ATTR_TERMCHAR, 256, VI_ERROR_NSUP_ATTR_STATE},
        {serial, VI_ATTR_TCPIP_NODELAY, VI_TRUE, VI_ERROR_NSUP_ATTR},
    };
    // The rows run in order on the same sessions, so a successful set stays in effect for the rows
    // after it.
    for (const Row &row : rows)
        EXPECT_EQ(row.session.set(row.attribute, row.value), row.expected) << std::hex << row.attribute;
    // Reading the time-out back shows that the accepted 8000 was actually stored, not only
    // accepted.
    ViUInt32 timeout = 0;
    viGetAttribute(lan.handle(), VI_ATTR_TMO_VALUE, &timeout);
    EXPECT_EQ(timeout, 8000u);
}

TEST_F(Attributes, UserDataKeepsAPointer) {
    Session lan(rm, kNames[0]);
    int block = 0;
    // The pointer travels through the integer-typed ViAttrState and must come back unchanged as a
    // ViAddr.
    ASSERT_EQ(lan.set(VI_ATTR_USER_DATA, reinterpret_cast<ViAttrState>(&block)), VI_SUCCESS);
    ViAddr stored = nullptr;
    ASSERT_EQ(viGetAttribute(lan.handle(), VI_ATTR_USER_DATA, &stored), VI_SUCCESS);
    EXPECT_EQ(stored, &block);
}

// Uses the raw API rather than the self-closing wrappers, so every close and every stale handle is
// under the test's control.
TEST(Handles, StaleNullAndManagerHandlesAreRefused) {
    visa_seam::installScripted("GPIB::3::INSTR");
    ViSession rm = VI_NULL, first = VI_NULL, second = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "GPIB::3::INSTR", VI_NULL, 0, &first), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "GPIB::3::INSTR", VI_NULL, 0, &second), VI_SUCCESS);
    EXPECT_EQ(viClose(first), VI_SUCCESS);
    // A handle already closed is refused, and closing VI_NULL is only a warning.
    EXPECT_EQ(viClose(first), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
    // A closed session handle cannot act as a manager.
    EXPECT_EQ(viOpen(first, "GPIB::3::INSTR", VI_NULL, 0, &first), VI_ERROR_INV_OBJECT);
    // This access mode is refused before anything opens.
    EXPECT_EQ(viOpen(rm, "GPIB::3::INSTR", 0x100, 0, &first), VI_ERROR_INV_ACC_MODE);
    // A null output pointer is refused with VI_ERROR_USER_BUF.
    EXPECT_EQ(viOpen(rm, "GPIB::3::INSTR", VI_NULL, 0, nullptr), VI_ERROR_USER_BUF);
    // A manager handle is not an I/O session.
    EXPECT_EQ(viRead(rm, nullptr, 0, nullptr), VI_ERROR_INV_OBJECT);
    // Closing the manager closes what was opened through it.
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
    // second was never closed directly; closing rm invalidated it.
    EXPECT_EQ(viClear(second), VI_ERROR_INV_OBJECT);
    visa_seam::removeAllScripted();
}

}  // namespace
