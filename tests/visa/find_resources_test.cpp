// viFindRsrc and viFindNext: VISA's expression syntax over the resources
// present (installed scripts are present under their names), find lists and
// their lifetime, and a pseudo-terminal found by its path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "visa_session.h"
#include "visa_test_seam.h"

namespace {

// Every name a search hands out: the first from viFindRsrc, the rest from
// viFindNext; with the search's status.
struct Found {
    ViStatus status;
    std::vector<std::string> names;
};

// Takes the first name from viFindRsrc and count minus one more from viFindNext, then expects one
// further viFindNext to report not found and closes the list. With count 3 that is two successful
// viFindNext calls and a third that fails. On a failing search the names stay empty and nothing is
// closed.
Found findAll(const ResourceManager &rm, const char *expression) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = "";
    // The status is kept even when it is an error; the first name is pushed only after that is
    // checked.
    Found found{viFindRsrc(rm.handle(), expression, &list, &count, name), {}};
    if (found.status < 0) return found;
    found.names.push_back(name);
    for (ViUInt32 i = 1; i < count; ++i) {
        EXPECT_EQ(viFindNext(list, name), VI_SUCCESS);
        found.names.push_back(name);
    }
    EXPECT_EQ(viFindNext(list, name), VI_ERROR_RSRC_NFOUND) << "the list ends after its count";
    EXPECT_EQ(viClose(list), VI_SUCCESS);
    return found;
}

class FindResources : public ::testing::Test {
protected:
    // Scripts are the only resources whose presence a test decides; the
    // machine's own serial ports may be found too, so results are filtered
    // to names starting with `prefix`.
    std::vector<std::string> matching(const char *expression, const std::string &prefix = "") const {
        std::vector<std::string> names;
        for (const std::string &name : findAll(rm, expression).names)
            if (name.rfind(prefix, 0) == 0 && isScripted(name)) names.push_back(name);
        return names;
    }
    bool isScripted(const std::string &name) const {
        for (const auto &script : scripts)
            if (script.first == name) return true;
        return false;
    }

    // Declared before rm, so every script is installed before the resource manager is created and
    // removed only after it is destroyed; the shared pointers keep each script alive for the whole
    // test.
    const std::vector<std::pair<std::string, std::shared_ptr<visa_seam::InstalledScript>>> scripts = [] {
        std::vector<std::pair<std::string, std::shared_ptr<visa_seam::InstalledScript>>> installed;
        for (const char *name : {"TCPIP0::10.0.0.7::5025::SOCKET", "GPIB0::5::INSTR", "GPIB1::12::INSTR",
                                 "ASRL/dev/ttyQ1::INSTR", "ASRL/dev/ttyQ2::INSTR", "USB0::0x1AB1::0x04CE::DS1::INSTR",
                                 "TCPIP0::gw.lab::gpib0,5::INSTR"})
            installed.emplace_back(name, std::make_shared<visa_seam::InstalledScript>(name));
        return installed;
    }();
    ResourceManager rm;
};

// Expected lists are in ascending name order and compared as whole vectors, so the search must
// hand names out sorted; the lowercase row shows that matching ignores case.
TEST_F(FindResources, ExpressionsMatchWholeNamesInAnyCase) {
    using Names = std::vector<std::string>;
    const Names everyInstr = {"ASRL/dev/ttyQ1::INSTR", "ASRL/dev/ttyQ2::INSTR", "GPIB0::5::INSTR", "GPIB1::12::INSTR",
                              "TCPIP0::gw.lab::gpib0,5::INSTR", "USB0::0x1AB1::0x04CE::DS1::INSTR"};
    struct Row {
        const char *expression;
        Names expected;
    };
    // In these expressions ? is any one character, * and + repeat what precedes them, [] is a set
    // or range, [^] is its complement, | separates alternatives, () groups and backslash escapes.
    // So GPIB[0-9]::?::INSTR takes GPIB0::5 but not GPIB1::12, whose address has two digits.
    const Row rows[] = {
        {"?*::INSTR", everyInstr},
        {"?*::instr", everyInstr},
        {"?*",
         {"ASRL/dev/ttyQ1::INSTR", "ASRL/dev/ttyQ2::INSTR", "GPIB0::5::INSTR", "GPIB1::12::INSTR",
          "TCPIP0::10.0.0.7::5025::SOCKET", "TCPIP0::gw.lab::gpib0,5::INSTR", "USB0::0x1AB1::0x04CE::DS1::INSTR"}},
        {"GPIB?*", {"GPIB0::5::INSTR", "GPIB1::12::INSTR"}},
        {"GPIB[0-9]::?::INSTR", {"GPIB0::5::INSTR"}},
        {"GPIB[^0]::?*", {"GPIB1::12::INSTR"}},
        {"GPIB?+::[0-9]+::INSTR", {"GPIB0::5::INSTR", "GPIB1::12::INSTR"}},
        {"(GPIB|TCPIP)0::?*", {"GPIB0::5::INSTR", "TCPIP0::10.0.0.7::5025::SOCKET", "TCPIP0::gw.lab::gpib0,5::INSTR"}},
        {"TCPIP?*::INSTR", {"TCPIP0::gw.lab::gpib0,5::INSTR"}},
        {"GPIB1?*|USB?*", {"GPIB1::12::INSTR", "USB0::0x1AB1::0x04CE::DS1::INSTR"}},
        {"ASRL/dev/ttyQ[12]::INSTR", {"ASRL/dev/ttyQ1::INSTR", "ASRL/dev/ttyQ2::INSTR"}},
        {"TCPIP0::10\\.0\\.0\\.7::5025::SOCKET", {"TCPIP0::10.0.0.7::5025::SOCKET"}},
        {"?*SOCKET", {"TCPIP0::10.0.0.7::5025::SOCKET"}},
        {"GPIB0", {}},  // the whole name must match
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expression);
        EXPECT_EQ(matching(row.expression), row.expected);
    }
}

// A failed search still writes its outputs: list, count and name start at 77, 77 and "x" and come
// back as VI_NULL, 0 and empty.
TEST_F(FindResources, NothingFoundAndMalformedExpressionsHaveTheirStatuses) {
    ViFindList list = 77;
    ViUInt32 count = 77;
    ViChar name[VI_FIND_BUFLEN] = "x";
    EXPECT_EQ(viFindRsrc(rm.handle(), "VXI?*", &list, &count, name), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(list, static_cast<ViFindList>(VI_NULL));
    EXPECT_EQ(count, 0u);
    EXPECT_STREQ(name, "");
    // Each is malformed: a repeat with nothing before it, a lone repeat, an unclosed or empty set,
    // unbalanced parentheses, a trailing backslash, a reversed range, and an attribute expression
    // in braces, which is refused like the rest.
    for (const char *malformed : {"*GPIB", "+", "GPIB[0-9", "GPIB[]", "(GPIB", "GPIB)", "GPIB\\", "GPIB[9-0]",
                                  "?*::INSTR{VI_ATTR_INTF_NUM==0}"}) {
        SCOPED_TRACE(malformed);
        EXPECT_EQ(viFindRsrc(rm.handle(), malformed, &list, &count, name), VI_ERROR_INV_EXPR);
    }
    EXPECT_EQ(viFindRsrc(rm.handle(), nullptr, &list, &count, name), VI_ERROR_INV_EXPR);
}

// A find list is an object of its own. It cannot stand in for a manager, it goes away with the
// manager that made it but not with another, and once it is closed both viFindNext and a second
// viClose reject it.
TEST_F(FindResources, AFindListIsAnObjectOfItsResourceManager) {
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar name[VI_FIND_BUFLEN] = "";
    ASSERT_EQ(viFindRsrc(rm.handle(), "GPIB?*", &list, &count, name), VI_SUCCESS);
    ViFindList refused = 77;
    EXPECT_EQ(viFindRsrc(list, "GPIB?*", &refused, &count, name), VI_ERROR_INV_OBJECT) << "no resource manager";
    {
        ResourceManager other;
        ViFindList otherList = VI_NULL;
        ASSERT_EQ(viFindRsrc(other.handle(), "GPIB?*", &otherList, &count, name), VI_SUCCESS);
        EXPECT_EQ(viClose(other.handle()), VI_SUCCESS);
        EXPECT_EQ(viFindNext(otherList, name), VI_ERROR_INV_OBJECT) << "gone with its manager";
    }
    EXPECT_EQ(viFindNext(list, name), VI_SUCCESS) << "another manager's close leaves it";
    EXPECT_EQ(viClose(list), VI_SUCCESS);
    EXPECT_EQ(viFindNext(list, name), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(list), VI_ERROR_INV_OBJECT);
}

TEST(FindSerialLines, APseudoTerminalIsFoundByItsPathAndListedOnlyWhenAsked) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminals here";
    const std::string path = ::ptsname(master);
    const std::string name = "ASRL" + path + "::INSTR";
    ResourceManager rm;
    // The search names the pseudo-terminal's directory: for a path /dev/pts/3 the expression is
    // ASRL/dev/pts/?*::INSTR.
    const std::string byPath = "ASRL" + path.substr(0, path.rfind('/') + 1) + "?*::INSTR";
    const Found found = findAll(rm, byPath.c_str());
    EXPECT_EQ(found.status, VI_SUCCESS);
    EXPECT_EQ(std::count(found.names.begin(), found.names.end(), name), 1);
    // The directory's ptmx entry is a path the search can see but must not list.
    EXPECT_EQ(std::count(found.names.begin(), found.names.end(),
                         "ASRL" + path.substr(0, path.rfind('/') + 1) + "ptmx::INSTR"),
              0)
        << "only terminals of serial or pseudo-terminal drivers";
    const Found everything = findAll(rm, "?*");
    EXPECT_EQ(std::count(everything.names.begin(), everything.names.end(), name), 0)
        << "pseudo-terminals are not searched for unless their directory is named";
    ::close(master);
}

}  // namespace
