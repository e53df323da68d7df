/*
 * Probes a chain address by address and reads its single error queue, using only the driver's
 * identity and error queries. scanChain empties the queue first, so entries that were already
 * there are kept apart from the scan's own. It then probes each address; after every address that
 * gives no identity, it reads the queue back, which keeps the queue from filling. identifyUnit
 * does the same for a single address and counts the queries it sends.
 */
#include "chain_scan.h"

#include <algorithm>
#include <string_view>

namespace korvatep::units {

namespace {

// The chain's queue holds 16 entries; more reads than that mean it keeps
// producing errors.
constexpr int longestErrorQueue = 64;

// The driver's text buffers hold 256 characters.
constexpr std::size_t replyRoom = 256;

// Strips spaces, tabs and line ends from both ends; text made only of these gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The `index`-th comma-separated field, trimmed; "" when there is none.
std::string field(std::string_view text, int index) {
    std::size_t start = 0;
    for (int skipped = 0; skipped < index; ++skipped) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    const std::size_t end = text.find(',', start);
    // For field("A, B ,C", 1), start is 2 and end is 5, so " B " is trimmed to "B"; when there is
    // no later comma, npos takes the rest of the text.
    return std::string(trimmed(text.substr(start, end == std::string_view::npos ? end : end - start)));
}

// Valid UTF-8 without control characters.
bool printableText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x20 || lead == 0x7F) return false;
        // Lead bytes below 0x80 take 1 byte, 0xC2–0xDF take 2, 0xE0–0xEF take 3 and 0xF0–0xF4 take
        // 4; any other lead byte, or a sequence cut short, fails.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t next = at + 1; next < at + length; ++next) {
            if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80) return false;
        }
        at += length;
    }
    return true;
}

// An identity as a unit gives it: printable text of at least four
// comma-separated fields (maker, model, serial, revisions), the first three
// not empty. Anything else (an empty reply, bytes garbled on the line) is
// no unit.
bool identityShaped(std::string_view identity) {
    if (!printableText(identity)) return false;
    for (int index = 0; index < 3; ++index) {
        if (field(identity, index).empty()) return false;
    }
    // The field checks cover only the first three fields; three commas guarantee a fourth, so
    // "A,B,C" fails.
    return std::count(identity.begin(), identity.end(), ',') >= 3;
}

std::vector<std::string> described(const std::vector<ErrorEntry> &entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const ErrorEntry &entry : entries) lines.push_back(describeEntry(entry));
    return lines;
}

}  // namespace

// Line ends go first so the closing quote ends the text: "\"Hardware missing\"\n" becomes Hardware
// missing.
std::string cleanErrorText(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    return text;
}

std::string describeEntry(const ErrorEntry &entry) { return std::to_string(entry.code) + ' ' + entry.text; }

ProbeResult probeUnit(ViSession session, int unit) {
    // The zeroed buffer ends any shorter reply with a terminator before trimmed reads it.
    char reply[replyRoom] = {};
    const std::string channel = std::to_string(unit);
    ProbeResult result;
    result.status = KORVATEP_idQuery(session, channel.c_str(), reply);
    const std::string_view identity = trimmed(reply);
    // Only a failure or a malformed reply leaves unit empty; a positive completion status with a
    // proper identity still yields a unit.
    if (result.status < 0 || !identityShaped(identity)) return result;
    result.unit = UnitIdentity{unit, std::string(identity), field(identity, 1), field(identity, 2)};
    return result;
}

Identification identifyUnit(ViSession session, int unit) {
    Identification identification;
    ProbeResult probe = probeUnit(session, unit);
    identification.queries = 1;
    // Positive completion codes are reported as VI_SUCCESS.
    identification.status = probe.status < 0 ? probe.status : VI_SUCCESS;
    identification.unit = std::move(probe.unit);
    if (probe.status < 0 || identification.unit) return identification;
    const ErrorQueue queue = readErrorQueue(session);
    // Each entry counts as one query, plus the read that ended it; one -241 entry gives 1 + 1 + 1
    // = 3.
    identification.queries += queue.entries.size() + 1;
    if (queue.status < 0) identification.status = queue.status;
    return identification;
}

ErrorQueue readErrorQueue(ViSession session) {
    ErrorQueue queue;
    for (int read = 0; read < longestErrorQueue; ++read) {
        ViInt32 code = 0;
        char message[replyRoom] = {};
        queue.status = KORVATEP_errorQuery(session, &code, message);
        // Either a failed read or code 0 ("no error") ends the loop; after 64 reads it stops
        // anyway with the last status.
        if (queue.status < 0 || code == 0) break;
        queue.entries.push_back({code, cleanErrorText(message)});
    }
    return queue;
}

std::vector<std::string> drainErrorQueue(ViSession session) { return described(readErrorQueue(session).entries); }

ScanResult scanChain(ViSession session, int first, int last) {
    ScanResult result;
    // Reading the queue first means the -241 entries that follow come from this scan.
    ErrorQueue earlier = readErrorQueue(session);
    result.earlierErrors = described(earlier.entries);
    result.status = earlier.status;
    // A failed queue read also ends the scan, through the status check.
    for (int unit = first; unit <= last && result.status >= 0; ++unit) {
        ProbeResult probe = probeUnit(session, unit);
        result.status = probe.status;
        if (probe.status < 0) break;
        if (probe.unit) {
            result.units.push_back(std::move(*probe.unit));
            continue;
        }
        ErrorQueue own = readErrorQueue(session);
        result.status = own.status;
        for (const ErrorEntry &entry : own.entries) {
            // The -241 left by an empty address is expected and dropped.
            if (entry.code != hardwareMissing) result.otherErrors.push_back(describeEntry(entry));
        }
    }
    if (result.status > 0) result.status = VI_SUCCESS;  // completion codes of the last read say nothing here
    return result;
}

}  // namespace korvatep::units
