// The file that keeps what the units store across power cycles: power-on
// values, soft limits, LAN and serial-link settings, calibration dates.
// It is replaced atomically, so a simulator killed mid-write leaves either
// the old file or the new one, never a torn one.
#ifndef KORVATEP_SIM_STATE_FILE_H
#define KORVATEP_SIM_STATE_FILE_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "chain.h"
#include "unit.h"

namespace sim {

std::string formatStoredSettings(const Chain &chain);

// The settings the text holds for these units, on top of each model's
// defaults. Entries of another model at the same address, and lines that
// do not read, are skipped with a warning. The entries of units not in the
// chain (absent, or of another model) go to `otherUnits` unchanged, so that
// a run with other units does not erase what those units stored.
std::map<int, StoredSettings> parseStoredSettings(const std::string &text, const std::vector<UnitRating> &units,
                                                  std::ostream &warnings, std::string *otherUnits = nullptr);

// Writes a temporary file beside `path`, syncs it, renames it over `path`
// and syncs the directory.
bool writeFileAtomically(const std::string &path, const std::string &content, std::string &error);

class StateFile {
public:
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    // Empty settings when the file does not exist yet.
    std::map<int, StoredSettings> load(const std::vector<UnitRating> &units, std::ostream &warnings);

    // Writes the chain's stored settings, and those of the other units the
    // file held, when they differ from what was last written.
    void save(const Chain &chain, std::ostream &warnings);

private:
    std::string path_;
    std::string written_;
    std::string otherUnits_;
};

}  // namespace sim

#endif
