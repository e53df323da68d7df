// The operations a VISA client such as pyvisa calls beside reads and writes,
// byte for byte on the scripted instrument: status byte, trigger, clear,
// flush, events, and the resource attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "visa_session.h"
#include "visa_test_seam.h"

namespace {

using visa_seam::Op;

constexpr const char *kLan = "TCPIP::10.0.0.9::5025::SOCKET";
constexpr const char *kSerial = "ASRL5::INSTR";

// Builds the script first, then the manager, then the session, so the session opens onto the
// installed script.
struct Scripted {
    explicit Scripted(const char *name) : script(name), session(rm, name) {
        EXPECT_EQ(session.openStatus(), VI_SUCCESS);
    }
    visa_seam::InstalledScript script;
    ResourceManager rm;
    Session session;
};

// Each row opens a fresh script and session, queues the reply, and expects one *STB? write and the
// parsed number. "+0" parses as 0, a word is an I/O error, and no reply is a time-out.
TEST(StatusByte, AMessageBasedSessionAsksWithSTBAndReadsTheNumber) {
    struct Row {
        const char *name;
        bool serialTermchar;  // writes end with the termination character by themselves
        const char *reply;
        // wire is the one write the instrument must receive; in both serial rows the query ends
        // with the termination character, so it is not doubled when END_TERMCHAR is on.
        const char *wire;
        ViStatus expected;
        // 0xFFFF is also the starting value, so a failing row expects the status byte to be left
        // untouched.
        ViUInt16 statusByte;
    };
    const Row rows[] = {
        {kLan, false, "16\n", "*STB?\n", VI_SUCCESS, 16},
        {kLan, false, "+0\n", "*STB?\n", VI_SUCCESS, 0},
        {kSerial, true, "192\r", "*STB?\r", VI_SUCCESS, 192},
        {kSerial, false, "64\r", "*STB?\r", VI_SUCCESS, 64},
        {kLan, false, "Balmique\n", "*STB?\n", VI_ERROR_IO, 0xFFFF},  // not a number
        {kLan, false, "", "*STB?\n", VI_ERROR_TMO, 0xFFFF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reply);
        Scripted scripted(row.name);
        // The serial rows switch the termination character to a carriage return, which both the
        // query and the reply then use.
        if (std::string(row.name) == kSerial) {
            scripted.session.set(VI_ATTR_TERMCHAR, '\r');
            if (row.serialTermchar) scripted.session.set(VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR);
        }
        scripted.script->queueReply(row.reply);
        ViUInt16 statusByte = 0xFFFF;
        EXPECT_EQ(viReadSTB(scripted.session.handle(), &statusByte), row.expected);
        EXPECT_EQ(statusByte, row.statusByte);
        EXPECT_EQ(scripted.script->writes(), std::vector<std::string>{row.wire});
    }
}

// The status byte reply is read up to its line feed however long it is, so none of it is left over
// for the next read.
TEST(StatusByte, AnOverlongReplyIsReadToItsEnd) {
    Scripted scripted(kLan);
    scripted.script->queueReply("8" + std::string(200, ' ') + "\n");
    scripted.script->queueReply("next\n");
    ViUInt16 statusByte = 0;
    EXPECT_EQ(viReadSTB(scripted.session.handle(), &statusByte), VI_SUCCESS);
    EXPECT_EQ(statusByte, 8);
    // With the termination character enabled, the read stops at the line feed of the second reply.
    scripted.session.set(VI_ATTR_TERMCHAR_EN, VI_TRUE);
    EXPECT_EQ(scripted.session.read().bytes, "next\n");
}

TEST(Trigger, AMessageBasedSessionSendsTRG) {
    Scripted scripted(kLan);
    EXPECT_EQ(viAssertTrigger(scripted.session.handle(), VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(scripted.script->writes(), std::vector<std::string>{"*TRG\n"});
    // Protocol 1 is refused before anything is sent, so there is still only the one write.
    EXPECT_EQ(viAssertTrigger(scripted.session.handle(), 1), VI_ERROR_INV_PROT);
    EXPECT_EQ(scripted.script->writes().size(), 1u);
}

TEST(StatusByteAndTrigger, RespectAnotherSessionsLock) {
    Scripted scripted(kLan);
    Session other(scripted.rm, kLan);
    ASSERT_EQ(viLock(other.handle(), VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    ViUInt16 statusByte = 0;
    EXPECT_EQ(viReadSTB(scripted.session.handle(), &statusByte), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viAssertTrigger(scripted.session.handle(), VI_TRIG_PROT_DEFAULT), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viFlush(scripted.session.handle(), VI_IO_IN_BUF), VI_ERROR_RSRC_LOCKED);
    // Each call is refused before it touches the instrument, which receives nothing.
    EXPECT_TRUE(scripted.script->writes().empty());
}

TEST(Flush, MasksAreCheckedAndTheReceiveBufferIsDropped) {
    struct Row {
        ViUInt16 mask;
        ViStatus expected;
    };
    // A mask of 0, or one with a bit outside the known flags, is invalid, as is one that names a
    // buffer both to flush and to discard.
    const Row rows[] = {
        {VI_READ_BUF, VI_SUCCESS},
        {VI_WRITE_BUF | VI_READ_BUF_DISCARD, VI_SUCCESS},
        {VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF, VI_SUCCESS},
        {VI_IO_OUT_BUF_DISCARD, VI_SUCCESS},
        {0, VI_ERROR_INV_MASK},
        {0x100, VI_ERROR_INV_MASK},
        {VI_READ_BUF | VI_READ_BUF_DISCARD, VI_ERROR_INV_MASK},
        {VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD, VI_ERROR_INV_MASK},
    };
    Scripted scripted(kLan);
    for (const Row &row : rows) EXPECT_EQ(viFlush(scripted.session.handle(), row.mask), row.expected) << row.mask;

    scripted.session.set(VI_ATTR_TERMCHAR_EN, VI_TRUE);
    // Both lines arrive in one reply: the first read takes up to the first line feed and keeps the
    // second line buffered, which the flush then drops.
    scripted.script->queueReply("first\nsecond\n");
    EXPECT_EQ(scripted.session.read().bytes, "first\n");
    EXPECT_EQ(viFlush(scripted.session.handle(), VI_IO_IN_BUF), VI_SUCCESS);
    EXPECT_EQ(scripted.session.read().status, VI_ERROR_TMO) << "the rest of the buffer was dropped";
}

TEST(Clear, ReestablishesTheLinkAndDropsWhatIsOnIt) {
    Scripted scripted(kLan);
    scripted.session.set(VI_ATTR_TERMCHAR_EN, VI_TRUE);
    // The late reply stands for bytes still on the link when the clear comes; the clear
    // reestablishes the link and they are lost, while the fresh reply is read.
    scripted.script->queueLateReply("stale\n");
    scripted.script->queueReply("fresh\n");
    EXPECT_EQ(viClear(scripted.session.handle()), VI_SUCCESS);
    EXPECT_EQ(scripted.session.read().bytes, "fresh\n");
    ASSERT_GE(scripted.script->calls().size(), 2u);
    EXPECT_EQ(scripted.script->calls()[1].op, Op::Clear) << "after the open";
}

TEST(Events, NoneIsOfferedAndEachCallSaysSoWithVisasStatus) {
    Scripted scripted(kLan);
    const ViSession vi = scripted.session.handle();
    struct Row {
        const char *call;
        ViStatus got, expected;
    };
    ViEventType type = 99;
    ViEvent context = 99;
    // Each call runs while the array is initialised, in row order, before any check.
    const Row rows[] = {
        {"enable service requests", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT},
        {"enable all enabled", viEnableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT},
        {"enable by no mechanism", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, 0, VI_NULL), VI_ERROR_INV_MECH},
        {"enable by every mechanism", viEnableEvent(vi, VI_EVENT_SERVICE_REQ, VI_ALL_MECH, VI_NULL), VI_ERROR_INV_MECH},
        {"disable all", viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS},
        {"disable the queue", viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_QUEUE), VI_SUCCESS_EVENT_DIS},
        {"disable one type", viDisableEvent(vi, VI_EVENT_IO_COMPLETION, VI_ALL_MECH), VI_ERROR_INV_EVENT},
        {"disable by no mechanism", viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, 0), VI_ERROR_INV_MECH},
        {"discard all", viDiscardEvents(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY},
        {"discard one type", viDiscardEvents(vi, VI_EVENT_SERVICE_REQ, VI_QUEUE), VI_ERROR_INV_EVENT},
        {"wait for any", viWaitOnEvent(vi, VI_ALL_ENABLED_EVENTS, 0, &type, &context), VI_ERROR_NENABLED},
        {"wait for one type", viWaitOnEvent(vi, VI_EVENT_SERVICE_REQ, 0, VI_NULL, VI_NULL), VI_ERROR_INV_EVENT},
        {"on a resource manager", viDisableEvent(scripted.rm.handle(), VI_ALL_ENABLED_EVENTS, VI_ALL_MECH),
         VI_ERROR_INV_OBJECT},
    };
    for (const Row &row : rows) EXPECT_EQ(row.got, row.expected) << row.call;
    // The failed wait for any event still writes its outputs, 0 and VI_NULL, over the 99s set
    // above.
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(context, static_cast<ViEvent>(VI_NULL));
}

TEST(ResourceAttributes, WhatAClientReadsAboutEachSession) {
    visa_seam::InstalledScript lanScript(kLan), serialScript(kSerial);
    ResourceManager rm;
    // The lowercase name opens the same installed script, since names are matched without regard
    // to case.
    Session lan(rm, "tcpip::10.0.0.9::5025::socket"), serial(rm, kSerial);
    const auto text = [](const Session &session, ViAttr attribute) {
        ViChar value[VI_FIND_BUFLEN] = "?";
        EXPECT_EQ(viGetAttribute(session.handle(), attribute, value), VI_SUCCESS);
        return std::string(value);
    };
    const auto number = [](const Session &session, ViAttr attribute) {
        ViUInt32 value = 0;
        const ViStatus status = viGetAttribute(session.handle(), attribute, &value);
        // A failing status is returned in place of the value, so it can be compared with an error
        // code, as in the VI_ATTR_ASRL_AVAIL_NUM check on the LAN session.
        return status == VI_SUCCESS ? value : static_cast<ViUInt32>(status);
    };
    EXPECT_EQ(text(lan, VI_ATTR_RSRC_CLASS), "SOCKET");
    EXPECT_EQ(text(serial, VI_ATTR_RSRC_CLASS), "INSTR");
    EXPECT_EQ(text(lan, VI_ATTR_RSRC_NAME), "TCPIP0::10.0.0.9::5025::SOCKET") << "the expanded name";
    EXPECT_EQ(text(lan, VI_ATTR_RSRC_MANF_NAME), "QARNEL");
    EXPECT_EQ(number(lan, VI_ATTR_RSRC_SPEC_VERSION), 0x00500800u);
    EXPECT_EQ(number(lan, VI_ATTR_RSRC_IMPL_VERSION), 0x00100000u);
    // Only the low 16 bits are compared; the interface number of ASRL5 is 5.
    EXPECT_EQ(number(serial, VI_ATTR_INTF_NUM) & 0xFFFF, 5u);
    EXPECT_EQ(number(lan, VI_ATTR_IO_PROT) & 0xFFFF, static_cast<ViUInt32>(VI_PROT_NORMAL));
    // VI_PROT_4882_STRS is accepted, while the value 2 gets the unsupported-state status.
    EXPECT_EQ(lan.set(VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    EXPECT_EQ(lan.set(VI_ATTR_IO_PROT, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(serial.set(VI_ATTR_RSRC_CLASS, 0), VI_ERROR_ATTR_READONLY);
    // The count of available bytes is offered only on the serial session.
    EXPECT_EQ(number(lan, VI_ATTR_ASRL_AVAIL_NUM), static_cast<ViUInt32>(VI_ERROR_NSUP_ATTR));

    // Bytes received and not read yet.
    serial.set(VI_ATTR_TERMCHAR, '\r');
    serialScript->queueReply("a\rbc\r");
    // Bytes reach the session's buffer only when a read asks, so the count is 0 at first; read(1)
    // then takes "a" of the five-byte reply and leaves 4 bytes buffered.
    EXPECT_EQ(number(serial, VI_ATTR_ASRL_AVAIL_NUM), 0u) << "nothing has arrived before a read asks";
    EXPECT_EQ(serial.read(1).bytes, "a");
    EXPECT_EQ(number(serial, VI_ATTR_ASRL_AVAIL_NUM), 4u);
}

}  // namespace
