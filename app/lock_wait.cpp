/*
 * Keeps the settings that the chain's lock refused, one per control, until the lock is released. A
 * setting's handler passes its command status to waitsForChainLock: a lock refusal clears the
 * gateway's failure, stores the setting with a closure that resends it, and lists it on the status
 * line. followChainLock, run from the link timer, probes the lock while Locked. After
 * takeLockRelease reports a release, it re-reads the panel and asks once whether to apply or
 * discard, with timer callbacks suspended throughout.
 */
#include "lock_wait.h"

#include <algorithm>
#include <vector>

#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "panel_sync.h"
#include "qarnel.h"
#include "qarnel_panel.h"
#include "uiruntime.h"

namespace {

struct WaitingSetting {
    int control;
    std::string words;
    std::function<ViStatus()> send;
};

std::vector<WaitingSetting> waiting;

std::string joined(const char *separator) {
    std::string text;
    for (const WaitingSetting &setting : waiting) text += (text.empty() ? "" : separator) + setting.words;
    return text;
}

void keep(int control, const std::string &words, std::function<ViStatus()> send) {
    // Voltage 5 V waiting, then Voltage 6 V: only the 6 V entry stays, moved to the end.
    std::erase_if(waiting, [control](const WaitingSetting &setting) { return setting.control == control; });
    waiting.push_back({control, words, std::move(send)});
}

void showWaiting() {
    const std::string text = "Waiting for the lock: " + joined(", ");
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, text.c_str());
}

// Sends each waiting setting in the order made; one refused by a lock taken
// again meanwhile waits again.
void applyWaiting() {
    std::vector<WaitingSetting> settings;
    // The list is emptied before sending, so a setting refused again is re-added to a fresh list
    // by keep. Any other failure drops the setting and is left to errorStatus.
    settings.swap(waiting);
    for (WaitingSetting &setting : settings) {
        const ViStatus status = setting.send();
        if (status == VI_ERROR_RSRC_LOCKED) keep(setting.control, setting.words, std::move(setting.send));
    }
    errorStatus();
    if (!waiting.empty()) showWaiting();
}

// One question for all of them, answered Apply (1) or Discard (2).
void offerWaiting() {
    if (waiting.empty()) return;
    const std::string question = "While another program held the chain, these settings waited:\n" + joined("\n") +
                                 "\n\nThe panel now shows the unit as that program left it. Apply them now?";
    // Only button 1 applies; any other result is treated as Discard.
    const int button = GenericMessagePopup(kLockReleasedTitle, question.c_str(), kApplyWaitingButton,
                                           kDropWaitingButton, nullptr, nullptr, 0, 0, 1, 1, 2);
    if (button == 1) {
        applyWaiting();
        resynchronisePanel();  // what the unit holds now that they were sent
        return;
    }
    // Built before the clear, since joined reads the list.
    const std::string dropped = "Discarded, not sent: " + joined(", ");
    waiting.clear();
    ResetTextBox(mainPanel, MAIN_ERROR_TEXT, dropped.c_str());
}

}  // namespace

bool waitsForChainLock(ViStatus status, int control, const std::string &words, std::function<ViStatus()> send) {
    if (status != VI_ERROR_RSRC_LOCKED) return false;
    // The refusal is cleared as a call failure; the status line shows the waiting list instead.
    gateway::forgetCallFailure();
    keep(control, words, std::move(send));
    showWaiting();
    return true;
}

void followChainLock() {
    // The simulated supply has no lock. With a driver call already running, the check is left to a
    // later tick.
    if (interfaceSel == 0 || gateway::busy()) return;
    // An exchange of nothing: only the lock is asked for, without waiting.
    if (linkState == LinkState::Locked) gateway::run([] { return VI_SUCCESS; }, gateway::CallKind::Exchange);
    if (!takeLockRelease()) return;
    // Suspended so no measurement tick runs between the re-read and the operator's answer.
    SuspendTimerCallbacks();
    resynchronisePanel();
    offerWaiting();
    ResumeTimerCallbacks();
}

void forgetWaitingSettings() { waiting.clear(); }
