// Finding the units of a chain and reading its one error queue, on the
// driver's public C interface only: shared by the command-line tool, the
// exporter and the panel's chain overview.
//
// A chain answers for an address where no unit sits with an empty reply and
// queues -241,"Hardware missing" in the chain's one error queue; a scan
// therefore sends one identity query per address (*IDN<n>?) and reads the
// queue back, and leaves it empty.
#ifndef KORVATEP_UNITS_CHAIN_SCAN_H
#define KORVATEP_UNITS_CHAIN_SCAN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KORVATEP.h"

namespace korvatep::units {

inline constexpr int firstAddress = 1;
inline constexpr int lastAddress = 31;
// The chain's code for an address where no unit answers.
inline constexpr int hardwareMissing = -241;

struct UnitIdentity {
    int unit = 0;
    std::string identity;  // the whole reply, without its line end
    std::string model;     // its second field ("VQX33-33")
    std::string serial;    // its third field ("SN123456")
};

struct ProbeResult {
    ViStatus status = VI_SUCCESS;
    // nullopt: not in the chain (an empty reply), a reply without the shape
    // of an identity, or the query failed.
    std::optional<UnitIdentity> unit;
};

// One identity query to `unit`. An absent unit leaves its -241 in the queue.
ProbeResult probeUnit(ViSession session, int unit);

// One entry of the error queue: the number and the text without the quotes
// and line end the instrument put around it.
struct ErrorEntry {
    int code = 0;
    std::string text;
};

struct ErrorQueue {
    ViStatus status = VI_SUCCESS;  // negative: reading stopped on this failure
    std::vector<ErrorEntry> entries;
};

// Reads SYSTEM:ERROR? until it says "0" (at most a bounded number of reads,
// so a chain that keeps producing errors cannot hold the caller).
ErrorQueue readErrorQueue(ViSession session);

// The same, each entry as "CODE TEXT" ("-241 Hardware missing").
std::vector<std::string> drainErrorQueue(ViSession session);

// "-241 Hardware missing".
std::string describeEntry(const ErrorEntry &entry);

// An error text as the driver hands it over, without the closing quote and
// line end (nor an opening quote, if one remains).
std::string cleanErrorText(std::string text);

// One identity query to `unit` and, when it does not answer, the queue read
// back (its -241 and anything else), so the queue is left empty. `status` is
// the probe's failure, or the queue read's; `queries` counts the queries
// sent (a queue read its entries and the final "no error").
struct Identification {
    ViStatus status = VI_SUCCESS;
    std::optional<UnitIdentity> unit;
    std::uint64_t queries = 0;
};
Identification identifyUnit(ViSession session, int unit);

struct ScanResult {
    ViStatus status = VI_SUCCESS;            // VI_SUCCESS, or the failure the scan stopped on
    std::vector<UnitIdentity> units;         // in address order
    std::vector<std::string> earlierErrors;  // what the queue held before the scan
    std::vector<std::string> otherErrors;    // entries besides -241 that came up during the scan
};

// Reads the queue (earlierErrors), probes each address from `first` to
// `last`, and drains the scan's own -241 entries as it goes, so that the
// chain's 16-entry queue never overflows; leaves the queue empty.
ScanResult scanChain(ViSession session, int first = firstAddress, int last = lastAddress);

}  // namespace korvatep::units

#endif
