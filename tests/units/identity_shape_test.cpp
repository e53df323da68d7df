// A unit counts as present only when its identity reply has the shape of an
// identity: maker, model, serial and revisions, printable. Replies from the
// scripted instrument of the VISA test seam.
#include <gtest/gtest.h>

#include <string>

#include "chain_scan.h"
#include "visa_test_seam.h"

namespace {

constexpr const char *resource = "TCPIP::192.0.2.9::5025::SOCKET";

TEST(IdentityShape, OnlyAnIdentityShapedReplyIsAUnit) {
    const std::pair<std::string, bool> replies[] = {
        {"Balmique, VQX33-33, SN123456, 2.50, 1.2", true},
        {"Balmique,VQX8-125,SN1,2.50", true},
        {"Balmique, VQX60-14, S\"N\\7\u00e9, 2.50", true},  // a serial beyond ASCII, in UTF-8
        {"", false},
        {"Balmique, VQX33-33, SN123456", false},  // no revisions
        {"Balmique, , SN123456, 2.50", false},     // no model
        {"1.2345", false},                         // another query's reply
        {"Balm\x01ique, VQX33-33, SN1, 2.50", false},
        {"Balmique, VQX\xff-33, SN1, 2.50", false},  // not UTF-8
        {"Balmique, VQX\xc3-33, SN1, 2.50", false},
        {std::string("Balmique, VQX\0-33, SN1, 2.50", 28), false},
    };
    for (const auto &[reply, present] : replies) {
        SCOPED_TRACE(reply);
        visa_seam::InstalledScript script(resource);
        ViSession session = VI_NULL;
        ASSERT_GE(KORVATEP_init(resource, VI_FALSE, VI_FALSE, &session), 0);
        script->queueReply(reply + "\n");
        const korvatep::units::ProbeResult probe = korvatep::units::probeUnit(session, 1);
        EXPECT_GE(probe.status, 0);
        EXPECT_EQ(probe.unit.has_value(), present);
        KORVATEP_close(session);
    }
}

}  // namespace
