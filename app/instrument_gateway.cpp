#include "instrument_gateway.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "chain_lock.h"
#include "globals.h"
#include "link_of.h"
#include "link_state.h"
#include "silence_guard.h"
#include "uiruntime.h"

namespace gateway {

namespace {

using Clock = std::chrono::steady_clock;

// How long a call may take before the panel shows that it waits and lets
// repaints and timers run: short enough for a repaint within 0.3 s, long
// enough that an answering instrument never shows it.
constexpr auto kWaitQuietly = std::chrono::milliseconds(100);

struct Refusal {
    ViStatus status;
    const char *words;
};
constexpr Refusal kRefusals[] = {
    {kNotSentLinkLost, "Not sent: the connection to the instrument is lost"},
    {kNotSentSilent, "Not sent: the instrument does not answer"},
    {kNotSentEnding, "Not sent: the program is ending"},
    {kNotSentBusy, "Not sent: another driver call was running"},
};

// A call the chain's lock refused: another program's, not this session's.
constexpr const char *kLockedWords = "Not sent: another program holds the chain's lock";

const char *refusalWords(ViStatus status) {
    for (const Refusal &refusal : kRefusals) {
        if (refusal.status == status) return refusal.words;
    }
    return nullptr;
}

struct Job {
    std::function<ViStatus()> call;
    ViStatus status = 0;
    std::atomic<bool> done{false};
};

// The one thread every driver call runs on. It lives until the process
// ends (never joined: a stuck call must not hold up the end of the program).
class IoThread {
public:
    IoThread() {
        std::thread([this] { serve(); }).detach();
    }

    // Each side wakes the other after letting go of the mutex: woken while
    // it is still held, the other thread would find it taken and sleep once
    // more on it, a second wake-up for each call.
    void submit(const std::shared_ptr<Job> &job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(job);
        }
        work_.notify_one();
    }

    // Waits for the job at most `limit`; true when it is done.
    bool waitFor(const Job &job, Clock::duration limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return finished_.wait_for(lock, limit, [&job] { return job.done.load(); });
    }

    bool running() {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_ || !queue_.empty();
    }

private:
    void serve() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [this] { return !queue_.empty(); });
                job = queue_.front();
                queue_.pop_front();
                running_ = true;
            }
            // Messages the driver shows from here wait for the user-interface thread.
            const ViStatus status = job->call();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job->status = status;
                job->done = true;
                running_ = false;
            }
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool running_ = false;
};

IoThread &ioThread() {
    static IoThread *thread = new IoThread;  // never destroyed, see above
    return *thread;
}

struct State {
    bool inFlight = false;
    bool ended = false;
    SilenceGuard silence;
    std::string failure;  // of the last call, in words
};

State &state() {
    static State gatewayState;
    return gatewayState;
}

// The driver shows its own start-up failures in a message popup. Made on the
// I/O thread, such a message is held here and shown on the user-interface
// thread once the call is back.
struct HeldMessages {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> messages;
    MessagePopupHandler shown = nullptr;  // the runtime's own handler
    std::thread::id uiThread;
    bool dropped = false;
};

HeldMessages &held() {
    static HeldMessages *messages = new HeldMessages;
    return *messages;
}

int holdOrShow(const char *title, const char *message) {
    HeldMessages &h = held();
    if (std::this_thread::get_id() != h.uiThread) {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.messages.emplace_back(title ? title : "", message ? message : "");
        return 0;
    }
    if (h.shown) return h.shown(title, message);
    std::fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");
    return 0;
}

void showHeldMessages() {
    HeldMessages &h = held();
    std::vector<std::pair<std::string, std::string>> messages;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        messages.swap(h.messages);
    }
    if (h.dropped) return;
    for (const auto &[title, message] : messages) MessagePopup(title.c_str(), message.c_str());
}

int jobFinishedOrEnded(void *data) {
    const Job *job = static_cast<const Job *>(data);
    return job->done.load() || state().ended;
}

// Of the failures that are not a time-out, those that say the link is gone
// (the rest, a refused argument say, leave the link as it was).
bool linkGone(ViStatus status) {
    return status == VI_ERROR_CONN_LOST || status == VI_ERROR_IO || status == VI_ERROR_NLISTENERS ||
           status == VI_ERROR_INV_OBJECT;
}

// Shown again only on a change: most exchanges find the link as it was.
void enterLinkState(LinkState next) {
    if (next != linkState) setLinkState(next);
}

void noteExchange(ViStatus status, Clock::duration took) {
    state().silence.noteExchange(status, took, Clock::now());
    if (status == VI_ERROR_RSRC_LOCKED) {  // refused at once: the link is fine, the chain is taken
        enterLinkState(LinkState::Locked);
        return;
    }
    switch (korvatep::units::linkOf(status)) {
    case korvatep::units::LinkState::Ok:
        enterLinkState(LinkState::Connected);
        break;
    case korvatep::units::LinkState::Timeout:
        enterLinkState(LinkState::NotAnswering);
        break;
    case korvatep::units::LinkState::Lost:
    case korvatep::units::LinkState::Missing:
        if (linkGone(status)) enterLinkState(LinkState::Lost);
        break;
    }
}

Outcome refuse(ViStatus status) {
    state().failure = refusalWords(status);
    return {status, false};
}

}  // namespace

bool notSent(ViStatus status) { return refusalWords(status) != nullptr; }

Outcome run(std::function<ViStatus()> call, CallKind kind) {
    State &s = state();
    if (s.ended) return refuse(kNotSentEnding);
    // The driver's own texts need no instrument: no crossing, no waiting.
    if (kind == CallKind::Local) return {call(), true};
    if (s.inFlight) {
        // Only a timer tick can come here while a call runs, and it finds
        // busy() true first; anything else would be a fault of the program.
        std::fprintf(stderr, "QARNEL: a driver call was asked for while another one runs; not sent\n");
        return refuse(kNotSentBusy);
    }
    if (kind == CallKind::Exchange) {
        if (linkState == LinkState::Lost) return refuse(kNotSentLinkLost);
        if (s.silence.holdsOff(Clock::now())) return refuse(kNotSentSilent);
    }
    if (held().uiThread == std::thread::id()) {
        held().uiThread = std::this_thread::get_id();
        held().shown = GetMessagePopupHandler();
        SetMessagePopupHandler(holdOrShow);
    }

    auto job = std::make_shared<Job>();
    if (kind == CallKind::Exchange)
        job->call = [session = instrSession, call = std::move(call)] { return underChainLockNow(session, call); };
    else
        job->call = std::move(call);
    const Clock::time_point started = Clock::now();
    s.inFlight = true;
    ioThread().submit(job);
    if (!ioThread().waitFor(*job, kWaitQuietly)) {
        showWaitingForInstrument(true);
        // Without a running user interface (no display) the call is simply waited for.
        if (WaitForCompletion(jobFinishedOrEnded, job.get()) < 0)
            while (!ioThread().waitFor(*job, std::chrono::seconds(1))) {
            }
        if (!s.ended) showWaitingForInstrument(false);
    }
    s.inFlight = false;
    if (!job->done) return refuse(kNotSentEnding);  // Quit while it was stuck

    showHeldMessages();
    if (kind == CallKind::Exchange) noteExchange(job->status, Clock::now() - started);
    s.failure = job->status == VI_ERROR_RSRC_LOCKED ? kLockedWords
                : job->status < 0                      ? describe(job->status)
                                                       : std::string();
    return {job->status, true};
}

std::string takeCallFailure() {
    std::string failure;
    failure.swap(state().failure);
    return failure;
}

void forgetCallFailure() { state().failure.clear(); }

std::string describe(ViStatus status) {
    if (const char *words = refusalWords(status)) return words;
    ViChar message[256] = {};
    const std::string kept = state().failure;
    if (onInstrument(KORVATEP_errorMessage, instrSession, status, message) < 0 && message[0] == '\0')
        std::snprintf(message, sizeof message, "Error %08X", static_cast<unsigned>(status));
    state().failure = kept;
    return message;
}

void showDriverMessages(bool shown) { held().dropped = !shown; }

bool lastCallWasSilent() { return state().silence.lastWasSilent(); }

bool busy() { return state().inFlight; }

bool endUse() {
    State &s = state();
    s.ended = true;
    return !s.inFlight && !ioThread().running();
}

bool callStillRunning() { return ioThread().running(); }

void startUse() {
    State &s = state();
    s.ended = false;
    s.inFlight = false;
    s.silence.reset();
    s.failure.clear();
}

}  // namespace gateway
