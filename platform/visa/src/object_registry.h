// Handles of open resource managers and instrument sessions. Closing a
// resource manager closes every session opened through it.
#ifndef QARNEL_VISA_OBJECT_REGISTRY_H
#define QARNEL_VISA_OBJECT_REGISTRY_H

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instrument_session.h"

namespace visa_impl {

class ObjectRegistry {
public:
    static ObjectRegistry &instance();

    // Handles are never reused, so a stale one is refused, not misdirected.
    ViSession newHandle();

    void addManager(ViSession manager);
    bool isManager(ViObject object) const;
    // The sessions the manager still had, now removed with it; nothing when
    // `manager` is no open manager.
    std::optional<std::vector<std::shared_ptr<InstrumentSession>>> removeManager(ViObject manager);

    // False when `manager` was closed meanwhile.
    bool addSession(ViSession manager, ViSession handle, std::shared_ptr<InstrumentSession> session);
    std::shared_ptr<InstrumentSession> session(ViObject handle) const;
    void removeSession(ViObject handle);

    // The find list of a viFindRsrc: the names viFindNext still hands out.
    // It goes with its manager. False when `manager` was closed meanwhile.
    bool addFindList(ViSession manager, ViFindList handle, std::deque<std::string> names);
    // VI_SUCCESS and the next name; VI_ERROR_RSRC_NFOUND once all were
    // handed out; VI_ERROR_INV_OBJECT for a handle that is no find list.
    ViStatus nextFound(ViFindList handle, std::string &name);
    // False when `handle` is no find list.
    bool removeFindList(ViObject handle);

private:
    mutable std::mutex mutex_;
    ViSession lastHandle_ = 0;
    std::map<ViSession, std::set<ViSession>> managers_;
    std::map<ViSession, std::pair<ViSession, std::shared_ptr<InstrumentSession>>> sessions_;
    std::map<ViFindList, std::pair<ViSession, std::deque<std::string>>> findLists_;
};

}  // namespace visa_impl

#endif
