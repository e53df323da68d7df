// The state file on disk: held under an exclusive lock for the simulator's
// whole run, read once at start, replaced atomically after every change.
#ifndef KORVATEP_SIM_STATE_STORE_H
#define KORVATEP_SIM_STATE_STORE_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "chain.h"
#include "state_file.h"

namespace sim {

class StateStore {
public:
    explicit StateStore(std::string path);
    ~StateStore();
    StateStore(const StateStore &) = delete;
    StateStore &operator=(const StateStore &) = delete;

    // Locks the file (through `<path>.lock`, which stays), removes temporary
    // files a killed simulator left, and reads what the file holds for
    // these units; a file that does not exist yet holds the defaults.
    // False, saying why in `error`, when another simulator holds the lock
    // or the file exists but cannot be read: it is then never written.
    bool open(const std::vector<UnitRating> &units, std::ostream &warnings, std::string &error);

    const std::map<int, StoredSettings> &settings() const { return state_.settings; }

    // Writes the chain's stored settings and every line the file held but
    // did not use, when that differs from what was last written. The file
    // keeps its mode.
    void save(const Chain &chain, std::ostream &warnings);

private:
    std::string path_;
    int lockFd_ = -1;
    StoredState state_;
    std::string written_;
};

// Writes a temporary file beside `path` with mode `mode`, syncs it, renames
// it over `path` and syncs the directory.
bool writeFileAtomically(const std::string &path, const std::string &content, unsigned mode, std::string &error);

}  // namespace sim

#endif
