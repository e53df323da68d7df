// The text of the state file, which keeps what the units store across power
// cycles: power-on values, soft limits, LAN and serial-link settings,
// calibration dates. Only text here; sim/io reads and writes the file.
//
//   unit.<address>.model=VQX33-33      opens a unit's lines
//   unit.<address>.<name>=<value>
//
// A value is taken only when it meets the rules a command that sets it
// meets. Nothing the file holds is lost: every line that is not taken (it
// does not read, is refused, comes before its unit's model line, or belongs
// to a unit not in the chain) is reported, where it is not simply another
// unit's, and written back on the next save.
#ifndef KORVATEP_SIM_STATE_FILE_H
#define KORVATEP_SIM_STATE_FILE_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "chain.h"
#include "stored_settings.h"

namespace sim {

// The lines of a state file that were not taken, each kept where the next
// load reads it the same way.
struct KeptLines {
    std::string unplaced;                // before every model line: unreadable, or before their unit's model line
    std::map<int, std::string> refused;  // after the block of their unit in the chain
    std::string otherUnits;              // blocks of units not in the chain (absent, or another model)
};

struct StoredState {
    std::map<int, StoredSettings> settings;  // every unit of the chain, from its model's defaults up
    KeptLines kept;
};

// Reads the text for these units; what is not taken is reported to
// `warnings` with its line number and kept.
StoredState parseStoredState(const std::string &text, const std::vector<UnitRating> &units, std::ostream &warnings);

std::string formatStoredState(const Chain &chain, const KeptLines &kept = {});

}  // namespace sim

#endif
