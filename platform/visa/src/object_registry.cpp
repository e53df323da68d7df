/*
 * One process-wide table, reached through instance(), maps each open manager to the session
 * handles opened through it, each session handle to its manager and session object, and each find
 * list to its manager and the names still to hand out. A single mutex guards the three maps and
 * the handle counter, so each call takes effect as one step. Removing a manager sweeps its
 * sessions and find lists in that same step.
 */
#include "object_registry.h"

namespace visa_impl {

ObjectRegistry &ObjectRegistry::instance() {
    static ObjectRegistry registry;
    return registry;
}

// The counter starts at 0 and is incremented before it is returned, so the first handle is 1 and 0
// is never handed out.
ViSession ObjectRegistry::newHandle() {
    std::lock_guard guard(mutex_);
    return ++lastHandle_;
}

void ObjectRegistry::addManager(ViSession manager) {
    std::lock_guard guard(mutex_);
    // operator[] inserts an empty session set; for a manager already present it leaves the set as
    // it is.
    managers_[manager];
}

bool ObjectRegistry::isManager(ViObject object) const {
    std::lock_guard guard(mutex_);
    return managers_.count(object) != 0;
}

std::optional<std::vector<std::shared_ptr<InstrumentSession>>> ObjectRegistry::removeManager(ViObject manager) {
    std::lock_guard guard(mutex_);
    const auto found = managers_.find(manager);
    if (found == managers_.end()) return std::nullopt;
    std::vector<std::shared_ptr<InstrumentSession>> orphans;
    // The shared pointers are collected before the entries are erased, so the sessions live on in
    // the returned vector.
    for (ViSession handle : found->second) {
        orphans.push_back(sessions_.at(handle).second);
        sessions_.erase(handle);
    }
    managers_.erase(found);
    // Find lists are keyed by their own handle, so the manager's lists are found by scanning every
    // entry.
    std::erase_if(findLists_, [manager](const auto &entry) { return entry.second.first == manager; });
    return orphans;
}

bool ObjectRegistry::addSession(ViSession manager, ViSession handle, std::shared_ptr<InstrumentSession> session) {
    std::lock_guard guard(mutex_);
    const auto found = managers_.find(manager);
    if (found == managers_.end()) return false;
    // The check and both inserts happen under one lock, so a session cannot be added to a manager
    // that removeManager has just swept.
    found->second.insert(handle);
    sessions_[handle] = {manager, std::move(session)};
    return true;
}

std::shared_ptr<InstrumentSession> ObjectRegistry::session(ViObject handle) const {
    std::lock_guard guard(mutex_);
    const auto found = sessions_.find(handle);
    return found == sessions_.end() ? nullptr : found->second.second;
}

void ObjectRegistry::removeSession(ViObject handle) {
    std::lock_guard guard(mutex_);
    const auto found = sessions_.find(handle);
    if (found == sessions_.end()) return;
    // The handle also leaves its manager's set, so a later removeManager does not look it up in
    // sessions_.
    managers_[found->second.first].erase(handle);
    sessions_.erase(found);
}

bool ObjectRegistry::addFindList(ViSession manager, ViFindList handle, std::deque<std::string> names) {
    std::lock_guard guard(mutex_);
    if (managers_.count(manager) == 0) return false;
    findLists_[handle] = {manager, std::move(names)};
    return true;
}

ViStatus ObjectRegistry::nextFound(ViFindList handle, std::string &name) {
    std::lock_guard guard(mutex_);
    const auto found = findLists_.find(handle);
    if (found == findLists_.end()) return VI_ERROR_INV_OBJECT;
    auto &names = found->second.second;
    // An emptied list stays registered and keeps returning VI_ERROR_RSRC_NFOUND until
    // removeFindList or removeManager drops it.
    if (names.empty()) return VI_ERROR_RSRC_NFOUND;
    name = std::move(names.front());
    names.pop_front();
    return VI_SUCCESS;
}

bool ObjectRegistry::removeFindList(ViObject handle) {
    std::lock_guard guard(mutex_);
    return findLists_.erase(handle) != 0;
}

}  // namespace visa_impl
