/*
 * Remembers the resource the session was opened on and reopens it when the link is lost, either
 * from the operator's button or from the link timer. Both paths run reconnect. It closes a session
 * that is still open, opens a new one without reset and, on success, stores it in instrSession,
 * marks the link connected and reads the unit back into the panel. On failure the session stays
 * closed and the error text shows why.
 */
#include "reconnect.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "KORVATEP.h"
#include "globals.h"
#include "instrument_gateway.h"
#include "link_state.h"
#include "lock_wait.h"
#include "panel_sync.h"
#include "qarnel_panel.h"
#include "uiruntime.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the link timer tries a lost link again.
constexpr auto kRetryEvery = std::chrono::seconds(3);

char connectionResource[256];
bool open = false;
Clock::time_point nextAttempt{};

void reconnect() {
    // Set before trying, so the timer waits kRetryEvery after each attempt, failed or not.
    nextAttempt = Clock::now() + kRetryEvery;
    if (open) onInstrument(KORVATEP_close, instrSession);
    open = false;
    ViSession session = 0;
    gateway::showDriverMessages(false);  // its "KORVATEP Error" popups would come every few seconds
    const ViStatus status = onInstrument(KORVATEP_init, connectionResource, VI_TRUE, VI_FALSE, &session);
    gateway::showDriverMessages(true);
    if (status < 0) {
        const std::string why = "Reconnecting failed: " + gateway::takeCallFailure();
        ResetTextBox(mainPanel, MAIN_ERROR_TEXT, why.c_str());
        setLinkState(LinkState::Lost);
        return;
    }
    instrSession = session;
    open = true;
    setLinkState(LinkState::Connected);
    resynchronisePanel();
}

}  // namespace

void rememberConnection(const char *resourceName) {
    std::snprintf(connectionResource, sizeof connectionResource, "%s", resourceName);
    open = true;
    // A zero time point lets the first lost-link tick try at once.
    nextAttempt = Clock::time_point{};
}

bool sessionOpen() { return open; }

int Reconnect(int, int, int event, void *, int, int) {
    if (event != EVENT_COMMIT) return 0;
    SuspendTimerCallbacks();
    if (interfaceSel != 0 && linkState == LinkState::Lost) reconnect();
    ResumeTimerCallbacks();
    return 0;
}

int LinkTimer(int, int, int event, void *, int, int) {
    if (event != EVENT_TIMER_TICK) return 0;
    followChainLock();
    if (interfaceSel == 0 || linkState != LinkState::Lost || gateway::busy()) return 0;
    if (Clock::now() >= nextAttempt) reconnect();
    return 0;
}
