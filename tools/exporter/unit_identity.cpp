#include "unit_identity.h"

namespace exporter {

namespace {

constexpr std::size_t replyRoom = 256;
constexpr int queueLength = 16;

std::string field(const std::string &text, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = text.find(',', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    std::string value = text.substr(start, text.find(',', start) - start);
    const auto first = value.find_first_not_of(" \t\r\n");
    const auto last = value.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// The queries to an absent unit leave "hardware missing" entries behind.
ViStatus drainErrors(ViSession session, std::uint64_t &queries) {
    for (int i = 0; i < queueLength; ++i) {
        ViInt32 code = 0;
        char message[replyRoom] = {};
        ++queries;
        if (const ViStatus status = KORVATEP_errorQuery(session, &code, message); status < 0) return status;
        if (code == 0) break;
    }
    return VI_SUCCESS;
}

}  // namespace

ViStatus identifyUnit(ViSession session, int unit, UnitIdentity &identity, std::uint64_t &queries) {
    char reply[replyRoom] = {};
    ++queries;
    const std::string channel = std::to_string(unit);
    if (const ViStatus status = KORVATEP_idQuery(session, channel.c_str(), reply); status < 0) return status;
    const std::string text = reply;
    identity.unit = unit;
    identity.present = !field(text, 0).empty();
    identity.model = field(text, 1);
    identity.serial = field(text, 2);
    return identity.present ? VI_SUCCESS : drainErrors(session, queries);
}

ViStatus scanUnits(ViSession session, std::vector<UnitIdentity> &found, std::uint64_t &queries) {
    found.clear();
    for (int unit = 1; unit <= 31; ++unit) {
        UnitIdentity identity;
        if (const ViStatus status = identifyUnit(session, unit, identity, queries); status < 0) return status;
        if (identity.present) found.push_back(identity);
    }
    return VI_SUCCESS;
}

}  // namespace exporter
