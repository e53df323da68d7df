// Reading one unit of a simulated chain over TCP: the values, the queries
// each way of telling an absent unit sends, the queue's other entries handed
// back, and a silent link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link_of.h"
#include "read_unit.h"
#include "sim_process.h"

namespace {

using namespace korvatep::units;

// A two-unit simulator over TCP; unit 2 gets setpoints of 5.5 V and 1.25 A so that reads of its
// settings have known values.
class ReadUnit : public ::testing::Test {
protected:
    void SetUp() override {
        simulator = std::make_unique<SimProcess>(std::vector<std::string>{"--units", "1:33-33,2:8-125"});
        ASSERT_TRUE(simulator->started());
        ASSERT_GE(KORVATEP_init(simulator->tcpResource().c_str(), VI_FALSE, VI_FALSE, &session), 0);
        simulator->command("SOURCE2:VOLTAGE 5.5");
        simulator->command("SOURCE2:CURRENT 1.25");
    }
    void TearDown() override {
        if (session != VI_NULL) KORVATEP_close(session);
    }

    std::unique_ptr<SimProcess> simulator;
    ViSession session = VI_NULL;
};

// presentQueries is the number of queries that reading a present unit should send.
struct Way {
    const char *name;
    UnitQueries what;
    std::uint64_t presentQueries;  // values, then the check's
};

// In this table the measured values cost 2 queries and the settings 4, plus 1 for the protection
// setpoint when asked, and each check that queries a present unit adds 1: 6, 6 + 1, 7 + 1, 2 and 5
// + 1. The empty-reply checks add nothing here, since a present unit's replies are not empty.
const Way ways[] = {
    {"queue after an empty reply", {false, MissingCheck::AfterEmptyReply}, 6},
    {"queue after every reading", {false, MissingCheck::ErrorQueue}, 6 + 1},
    {"identity, with the protection setpoint", {true, MissingCheck::Identity}, 7 + 1},
    {"the measured values alone, identity after an empty reply",
     {true, MissingCheck::IdentityAfterEmptyReply, true, false},
     2},
    {"the settings alone, with the protection setpoint", {true, MissingCheck::Identity, false, true}, 5 + 1},
};

TEST_F(ReadUnit, APresentUnitGivesEveryValueAndTheQueriesOfItsCheck) {
    for (const Way &way : ways) {
        // Unit 2 is read afresh in each way, and each result is compared with the flags that way
        // asked for.
        const UnitRead read = readUnit(session, 2, way.what);
        EXPECT_EQ(read.status, VI_SUCCESS) << way.name;
        EXPECT_EQ(read.reading.unit, 2) << way.name;
        EXPECT_EQ(read.reading.link, LinkState::Ok) << way.name;
        const UnitReading &values = read.reading;
        EXPECT_EQ(values.voltage && values.current, way.what.measured) << way.name;
        // Each optional converts to true only when a value was read, so each group is expected to
        // be filled exactly when it was asked for.
        EXPECT_EQ(values.outputOn && values.condition && values.currentSet, way.what.settings) << way.name;
        if (way.what.settings) {
            EXPECT_EQ(values.voltageSet, 5.5) << way.name;
            EXPECT_EQ(values.currentSet, 1.25) << way.name;
        }
        EXPECT_EQ(values.ovpSet.has_value(), way.what.settings && way.what.overVoltage) << way.name;
        // Only the Identity check returns the identity of a present unit; unit 2 was started as
        // 8-125.
        EXPECT_EQ(read.identity.has_value(), way.what.missing == MissingCheck::Identity) << way.name;
        if (read.identity) {
            EXPECT_EQ(read.identity->model, "VQX8-125");
        }
        EXPECT_EQ(read.queries, way.presentQueries) << way.name;
        EXPECT_TRUE(read.otherErrors.empty()) << way.name;
    }
    // After all five ways, an error query that answers no error shows that no reading left an
    // entry behind.
    EXPECT_EQ(simulator->command("SYSTEM:ERROR?"), "0,\"No error\"");
}

TEST_F(ReadUnit, AnAbsentUnitIsMissingWithoutValuesAndTheQueueLeftEmpty) {
    for (const Way &way : ways) {
        if (way.what.missing == MissingCheck::AfterEmptyReply) continue;  // the driver reads its replies as 0
        // Unit 7 is not in the simulated chain, so every way that can tell it must mark it
        // missing, read no values and leave the queue empty.
        const UnitRead read = readUnit(session, 7, way.what);
        EXPECT_EQ(read.reading.link, LinkState::Missing) << way.name;
        EXPECT_EQ(read.reading.unit, 7) << way.name;
        EXPECT_FALSE(read.reading.voltage || read.reading.voltageSet || read.reading.outputOn || read.reading.condition)
            << way.name;
        EXPECT_FALSE(read.identity) << way.name;
        EXPECT_EQ(simulator->command("SYSTEM:ERROR?"), "0,\"No error\"") << way.name;
    }
}

TEST_F(ReadUnit, TheQueuesOtherEntriesGoBackToTheCaller) {
    simulator->command("SOURCE32:VOLTAGE 1");  // an entry left by earlier work
    // With the queue checked after every reading, the -114 entry from unit 32 is returned to the
    // caller instead of marking unit 2 missing; the extra entry costs one query more than the 6 +
    // 1 in the table.
    const UnitRead read = readUnit(session, 2, {false, MissingCheck::ErrorQueue});
    EXPECT_EQ(read.reading.link, LinkState::Ok);
    ASSERT_EQ(read.otherErrors.size(), 1u);
    EXPECT_EQ(read.otherErrors[0].code, -114);
    EXPECT_EQ(read.queries, 6u + 2u);
}

TEST_F(ReadUnit, ASilentLinkTimesOutWithNothingRead) {
    // A 200 ms timeout keeps the read against the paused simulator short.
    ASSERT_GE(viSetAttribute(session, VI_ATTR_TMO_VALUE, 200), 0);
    ASSERT_TRUE(simulator->pause());
    const UnitRead read = readUnit(session, 2, {true, MissingCheck::Identity});
    simulator->resume();
    EXPECT_EQ(read.status, VI_ERROR_TMO);
    EXPECT_EQ(read.reading.link, LinkState::Timeout);
    EXPECT_FALSE(read.reading.voltage);
    EXPECT_FALSE(read.identity);
    // A single query shows that the read stopped at the first timeout instead of trying the rest.
    EXPECT_EQ(read.queries, 1u);
}

// keepUnasked fills what the queries did not ask for from the earlier reading, but only when both
// readings were answered.
TEST(KeepUnasked, AValueNotReadKeepsItsLastProvenValueOnlyBetweenAnsweredReadings) {
    UnitReading earlier;
    earlier.voltage = 1.0;
    earlier.current = 2.0;
    earlier.voltageSet = 3.0;
    earlier.currentSet = 4.0;
    earlier.ovpSet = 5.0;
    earlier.outputOn = true;
    earlier.condition = 2u;
    UnitReading measured;
    measured.voltage = 1.5;
    measured.current = 2.5;
    UnitReading settings;
    settings.voltageSet = 3.5;
    settings.currentSet = 4.5;
    settings.outputOn = false;
    settings.condition = 0u;

    UnitReading kept = measured;
    // A measured-only read keeps the earlier settings and setpoint, while its own measured values
    // stay.
    keepUnasked(kept, earlier, {true, MissingCheck::IdentityAfterEmptyReply, true, false});
    EXPECT_EQ(kept.voltage, 1.5);
    EXPECT_EQ(kept.current, 2.5);
    EXPECT_EQ(kept.voltageSet, 3.0);
    EXPECT_EQ(kept.currentSet, 4.0);
    EXPECT_EQ(kept.ovpSet, 5.0);
    EXPECT_EQ(kept.outputOn, true);
    EXPECT_EQ(kept.condition, 2u);

    kept = settings;
    // A settings-only read without the protection setpoint keeps the earlier measured values and
    // the earlier setpoint.
    keepUnasked(kept, earlier, {false, MissingCheck::AfterEmptyReply, false, true});
    EXPECT_EQ(kept.voltage, 1.0);
    EXPECT_EQ(kept.voltageSet, 3.5);
    EXPECT_EQ(kept.ovpSet, 5.0) << "not asked for";
    EXPECT_EQ(kept.outputOn, false);
    EXPECT_EQ(kept.condition, 0u);

    for (const LinkState link : {LinkState::Timeout, LinkState::Lost, LinkState::Missing}) {
        UnitReading failed = measured;
        failed.link = link;
        // Default queries and a measured-only read alike leave a failed reading's settings empty.
        keepUnasked(failed, earlier, {});
        keepUnasked(failed, earlier, {true, MissingCheck::Identity, true, false});
        EXPECT_FALSE(failed.voltageSet) << "a failed reading proves nothing to keep beside";
        UnitReading after = measured;
        UnitReading gone = earlier;
        gone.link = link;
        // A failed earlier reading gives an answered one nothing to take.
        keepUnasked(after, gone, {true, MissingCheck::Identity, true, false});
        EXPECT_FALSE(after.voltageSet) << "nothing proven to keep";
    }
}

TEST(LinkOf, WhatAStatusSaysOfTheLink) {
    struct Case {
        ViStatus status;
        LinkState link;
    };
    // Statuses from a reply that arrived but could not be used count as Ok; only a timeout, a lost
    // connection, an I/O error and an invalid session object say otherwise.
    const Case cases[] = {
        {VI_SUCCESS, LinkState::Ok},
        {VI_SUCCESS_MAX_CNT, LinkState::Ok},
        {VI_ERROR_INV_RESPONSE, LinkState::Ok},
        {KORVATEP_ERROR_INTERPRETING_RESPONSE, LinkState::Ok},
        {KORVATEP_ERROR_NOT_A_NUMBER, LinkState::Ok},  // answered, with no number
        {VI_ERROR_FAIL_ID_QUERY, LinkState::Ok},
        {VI_ERROR_TMO, LinkState::Timeout},
        {VI_ERROR_CONN_LOST, LinkState::Lost},
        {VI_ERROR_IO, LinkState::Lost},
        {VI_ERROR_INV_OBJECT, LinkState::Lost},
    };
    for (const Case &c : cases) EXPECT_EQ(linkOf(c.status), c.link) << c.status;
}

}  // namespace
