/*
 * Backs the test seam with an in-memory instrument. ScriptedInstrumentImpl faces two ways: tests
 * queue replies, schedule failures and read logs through visa_seam::ScriptedInstrument, while the
 * library reports each call and asks for injected failures through CallObserver. Every session
 * opened on a scripted name gets its own ScriptedTransport, but they share one
 * ScriptedInstrumentImpl, all of whose state sits behind its single mutex. Scripts are registered
 * by exact resource name in a process-wide table with its own mutex, which also holds a one-shot
 * status handed out by takeOpenDefaultRMFailure.
 */
#include "scripted_instrument.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace visa_impl {

using visa_seam::Call;
using visa_seam::Op;

class ScriptedInstrumentImpl final : public visa_seam::ScriptedInstrument, public CallObserver {
public:
    void queueReply(const std::string &bytes) override {
        std::lock_guard guard(mutex_);
        // Empty replies are not queued, so each queued reply yields at least one byte from
        // deliver().
        if (!bytes.empty()) replies_.push_back(bytes);
    }
    void queueLateReply(const std::string &bytes) override {
        std::lock_guard guard(mutex_);
        // Late replies stand for bytes still on the link: deliver() hands them out before any
        // ordinary reply, and a reestablish discards them.
        if (!bytes.empty()) onTheLink_.push_back(bytes);
    }
    void failAt(Op op, int nth, ViStatus status) override {
        std::lock_guard guard(mutex_);
        // Keyed by operation and its 1-based call number; a second failAt for the same pair
        // replaces the status.
        failures_[{op, nth}] = status;
    }
    std::vector<std::string> writes() const override {
        std::lock_guard guard(mutex_);
        return writes_;
    }
    std::vector<Call> calls() const override {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<std::pair<ViAttr, ViAttrState>> attributesSet() const override {
        std::lock_guard guard(mutex_);
        return attributes_;
    }
    // Only the logs are cleared; queued replies, scheduled failures and call counts stay, so
    // numbering continues from calls made before the clear.
    void clearLog() override {
        std::lock_guard guard(mutex_);
        writes_.clear();
        calls_.clear();
        attributes_.clear();
    }

    std::optional<ViStatus> injectedFailure(Op op) override {
        std::lock_guard guard(mutex_);
        // The count rises on every call of op, failure scheduled or not. Example: after failAt(op,
        // 2, s) the first call counts 1 and passes, the second counts 2 and gets s, later calls
        // pass.
        const auto failure = failures_.find({op, ++callCounts_[op]});
        if (failure == failures_.end()) return std::nullopt;
        return failure->second;
    }
    void record(Op op, std::string bytes, ViStatus status) override {
        std::lock_guard guard(mutex_);
        calls_.push_back({op, std::move(bytes), status});
    }
    void recordAttribute(ViAttr attribute, ViAttrState value) override {
        std::lock_guard guard(mutex_);
        attributes_.emplace_back(attribute, value);
    }

    void acceptWrite(const ViByte *bytes, std::size_t count) {
        std::lock_guard guard(mutex_);
        writes_.emplace_back(reinterpret_cast<const char *>(bytes), count);
    }

    // The next queued reply, or what is left of it: one reply is one
    // "segment", delivered by one readSome.
    ViStatus deliver(ViByte *into, std::size_t capacity, ReadChunk &chunk, bool endMarksReply) {
        std::lock_guard guard(mutex_);
        chunk = {};
        // Late replies drain first; ordinary replies follow only once none is left.
        std::deque<std::string> &source = onTheLink_.empty() ? replies_ : onTheLink_;
        // With nothing queued a read times out at once, whatever the deadline.
        if (source.empty()) return VI_ERROR_TMO;
        std::string &front = source.front();
        // A reply longer than the buffer is split. Example: capacity 4 and reply "ABCDEF" give
        // "ABCD" now and "EF" on the next read; only that last piece can carry endOfMessage.
        chunk.count = std::min(capacity, front.size());
        front.copy(reinterpret_cast<char *>(into), chunk.count);
        front.erase(0, chunk.count);
        if (front.empty()) {
            source.pop_front();
            chunk.endOfMessage = endMarksReply;
        }
        return VI_SUCCESS;
    }

    // What was on the old link goes with it.
    void dropWhatIsOnTheLink() {
        std::lock_guard guard(mutex_);
        // Ordinary replies survive a reestablish; only late ones go with the old link.
        onTheLink_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> replies_;
    std::deque<std::string> onTheLink_;
    std::map<std::pair<Op, int>, ViStatus> failures_;
    std::map<Op, int> callCounts_;
    std::vector<std::string> writes_;
    std::vector<Call> calls_;
    std::vector<std::pair<ViAttr, ViAttrState>> attributes_;
};

namespace {

// A session's view of the script. A script has no wire and never waits: a
// read with nothing queued times out at once.
class ScriptedTransport final : public Transport {
public:
    ScriptedTransport(std::shared_ptr<ScriptedInstrumentImpl> script, bool endMarksReply)
        : script_(std::move(script)), endMarksReply_(endMarksReply) {}

    ViStatus write(const ViByte *bytes, std::size_t count, std::size_t &sent, const Deadline &) override {
        script_->acceptWrite(bytes, count);
        // Every byte is taken at once, so a scripted write is never partial.
        sent = count;
        return VI_SUCCESS;
    }
    ViStatus readSome(ViByte *into, std::size_t capacity, ReadChunk &chunk, const Deadline &) override {
        return script_->deliver(into, capacity, chunk, endMarksReply_);
    }
    ViStatus reestablish(const Deadline &, Deadline::Clock::time_point) override {
        script_->dropWhatIsOnTheLink();
        return VI_SUCCESS;
    }

private:
    std::shared_ptr<ScriptedInstrumentImpl> script_;
    bool endMarksReply_;
};

struct Scripts {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<ScriptedInstrumentImpl>> byName;
    std::optional<ViStatus> openDefaultRMFailure;
};

Scripts &scripts() {
    // Built on first use, so the table exists before any install, lookup or removal reaches it.
    static Scripts instance;
    return instance;
}

}  // namespace

std::shared_ptr<ScriptedInstrumentImpl> scriptedInstrumentFor(const std::string &resourceName) {
    std::lock_guard guard(scripts().mutex);
    const auto found = scripts().byName.find(resourceName);
    return found == scripts().byName.end() ? nullptr : found->second;
}

std::optional<ViStatus> takeOpenDefaultRMFailure() {
    std::lock_guard guard(scripts().mutex);
    // Leaves nullopt behind, so one failNextOpenDefaultRM affects exactly one take.
    return std::exchange(scripts().openDefaultRMFailure, std::nullopt);
}

// Shares ownership of the script through its CallObserver base.
std::shared_ptr<CallObserver> observerOf(const std::shared_ptr<ScriptedInstrumentImpl> &script) { return script; }

std::unique_ptr<Transport> connectScripted(const std::shared_ptr<ScriptedInstrumentImpl> &script,
                                           Interface interface) {
    // On GPIB every queued reply ends with END, as an instrument's would.
    return std::make_unique<ScriptedTransport>(script, interface == Interface::Gpib);
}

}  // namespace visa_impl

namespace visa_seam {

std::shared_ptr<ScriptedInstrument> installScripted(const std::string &resourceName) {
    auto script = std::make_shared<visa_impl::ScriptedInstrumentImpl>();
    std::lock_guard guard(visa_impl::scripts().mutex);
    // Installing under a name in use replaces the script for later lookups; sessions already
    // holding the old one keep it through their shared_ptr.
    visa_impl::scripts().byName[resourceName] = script;
    return script;
}

void removeScripted(const std::string &resourceName) {
    std::lock_guard guard(visa_impl::scripts().mutex);
    // Open sessions keep their script alive; only later lookups stop finding it.
    visa_impl::scripts().byName.erase(resourceName);
}

void removeAllScripted() {
    std::lock_guard guard(visa_impl::scripts().mutex);
    visa_impl::scripts().byName.clear();
}

void failNextOpenDefaultRM(ViStatus status) {
    std::lock_guard guard(visa_impl::scripts().mutex);
    visa_impl::scripts().openDefaultRMFailure = status;
}

}  // namespace visa_seam
