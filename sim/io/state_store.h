// The state file on disk: held under an exclusive lock for the simulator's
// whole run, read once at start, replaced atomically after every change.
// A symbolic link is followed: the file it names is the one locked and
// replaced, and the link stays a link.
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

    // Locks the file, removes temporary files a killed simulator left, and
    // reads what the file holds for these units; a file that does not exist
    // yet holds the defaults. The lock is held on `<file>.lock` beside the
    // file the path resolves to (which stays) and on the file itself, so a
    // second simulator is refused whatever name (symbolic or hard link) it
    // is given. False, saying why in `error`, when another simulator holds
    // the lock or the file exists but cannot be read: it is then never
    // written.
    bool open(const std::vector<UnitRating> &units, std::ostream &warnings, std::string &error);

    const std::map<int, StoredSettings> &settings() const { return state_.settings; }

    // Writes the chain's stored settings and every line the file held but
    // did not use, when that differs from what was last written. The file
    // keeps its mode. False, with the reason in `error`, when it could not
    // be written; a later save tries again.
    bool save(const Chain &chain, std::string &error);

    // The file the path resolved to.
    const std::string &file() const { return file_; }

private:
    std::string path_;
    std::string file_;  // path_ with symbolic links followed
    int lockFd_ = -1;
    int fileLockFd_ = -1;  // the file itself, locked; follows each replacement
    StoredState state_;
    std::string written_;
};

// `path` with every symbolic link of its last part followed, also when the
// file it names does not exist yet.
std::string followLinks(const std::string &path);

// Writes a temporary file beside `path` with mode `mode`, syncs it, renames
// it over `path` and syncs the directory. With `locked`, the new file is
// locked (flock) before it takes the name, and its descriptor is handed
// back there, open.
bool writeFileAtomically(const std::string &path, const std::string &content, unsigned mode, std::string &error,
                         int *locked = nullptr);

}  // namespace sim

#endif
