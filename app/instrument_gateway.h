// Every driver call of the program goes through this gateway:
//
//     onInstrument(KORVATEP_GenerateDCVolt, instrSession, channelStr, 12.5);
//
// The call runs on one I/O thread, one call at a time, in the order asked.
// The user-interface thread waits for it; a call that takes longer than a
// moment is waited for with the panels alive (repaints, timer ticks), the
// operator's input held off except Quit, and "Waiting for the instrument"
// shown. So the callbacks keep their plain sequential form, no two driver
// calls overlap, and no operator input is applied out of order.
//
// The arguments travel with the call: inputs are copied, outputs are written
// back once the call has finished. A call still stuck when the program ends
// (Quit) is abandoned without waiting; it writes into its own copies only.
//
// The gateway also keeps the link state from the outcome of each exchange,
// and refuses to send while the link is lost, or for a short hold-off after
// the instrument let a call time out, so that one silent instrument does not
// hold the panel for a time-out per call of a sequence.
#ifndef QARNEL_INSTRUMENT_GATEWAY_H
#define QARNEL_INSTRUMENT_GATEWAY_H

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "KORVATEP.h"

namespace gateway {

// Statuses of calls the gateway did not send. Their outputs are untouched.
// They are errors (negative) of the application's own, apart from every
// status of VISA (0xBFFF....) and of the driver (0xBFFC....): a call not
// sent is never mistaken for a real time-out or a lost connection.
inline constexpr ViStatus kNotSentLinkLost = static_cast<ViStatus>(0xBFFB0001);  // the link is lost
inline constexpr ViStatus kNotSentSilent = static_cast<ViStatus>(0xBFFB0002);    // held off after a silent time-out
inline constexpr ViStatus kNotSentEnding = static_cast<ViStatus>(0xBFFB0003);    // the program is ending
inline constexpr ViStatus kNotSentBusy = static_cast<ViStatus>(0xBFFB0004);      // another call was running

// The status is one of the above: the gateway did not send the call.
bool notSent(ViStatus status);

enum class CallKind {
    Exchange,  // talks to the instrument: refused while the link is lost
    Session,   // opens or closes the session (KORVATEP_init, KORVATEP_close)
    Local,     // answered by the driver alone (KORVATEP_errorMessage): run
               // on the calling thread, no crossing to the I/O thread
};

struct Outcome {
    ViStatus status = 0;
    bool completed = false;  // the call ran to its end: its outputs count
};

Outcome run(std::function<ViStatus()> call, CallKind kind);

// The failure of the last call since it was taken, in words: the driver's
// KORVATEP_errorMessage text, or why the gateway did not send it. Empty
// when that call succeeded. errorStatus shows it on the status line.
std::string takeCallFailure();
void forgetCallFailure();

// The words for a status: the gateway's own for a call it did not send,
// else the driver's (KORVATEP_errorMessage).
std::string describe(ViStatus status);

// The last exchange timed out after the instrument kept it waiting (not a
// time-out the transport reported at once).
bool lastCallWasSilent();

// Whether the messages the driver shows during a call (its start-up
// failures, "KORVATEP Error") are shown once the call is back (the default),
// or dropped: a background reconnect reports in the status line instead.
void showDriverMessages(bool shown);

// A driver call is running now (a tick arriving during it does nothing).
bool busy();

// Quit: ends the use of the instrument without waiting for a call that is
// stuck. True when no call is stuck, so the session may still be closed.
bool endUse();
// A call was still stuck when the program ended: the program must exit
// without running its static destructors under that call.
bool callStillRunning();
// For a fresh run in the same process (tests): the gateway takes calls again.
void startUse();

namespace detail {

// How one argument of a driver function travels to the I/O thread and back.
template <typename Param>
struct Carried {  // a value
    Param value{};
    template <typename Arg>
    void take(const Arg &arg) {
        value = static_cast<Param>(arg);
    }
    Param pass() const { return value; }
    template <typename Arg>
    void giveBack(Arg &) const {}
};

template <>
struct Carried<const ViChar *> {  // an input text
    std::string text;
    void take(const ViChar *arg) { text = arg ? arg : ""; }
    const ViChar *pass() const { return text.c_str(); }
    template <typename Arg>
    void giveBack(Arg &) const {}
};

template <>
struct Carried<ViChar *> {  // an output text: the caller's array, cut to fit on the way back
    static constexpr std::size_t kRoom = 512;
    std::array<ViChar, kRoom> buffer{};
    template <std::size_t N>
    void take(ViChar (&arg)[N]) {
        static_assert(N <= kRoom, "text buffer larger than the gateway carries");
        std::memcpy(buffer.data(), arg, N);
    }
    ViChar *pass() { return buffer.data(); }
    template <std::size_t N>
    void giveBack(ViChar (&arg)[N]) const {
        std::size_t length = 0;
        while (length + 1 < N && buffer[length] != '\0') ++length;
        std::memcpy(arg, buffer.data(), length);
        arg[length] = '\0';
    }
};

template <typename T>
struct Carried<T *> {  // an output value
    T value{};
    void take(T *arg) { value = *arg; }
    T *pass() { return &value; }
    void giveBack(T *arg) const { *arg = value; }
};

template <typename Tuple, typename Arguments, typename Action, std::size_t... I>
void pairUp(Tuple &carried, Arguments &arguments, Action action, std::index_sequence<I...>) {
    (action(std::get<I>(carried), std::get<I>(arguments)), ...);
}

template <typename Function>
CallKind kindOf(Function function) {
    using Close = decltype(&KORVATEP_close);
    using Init = decltype(&KORVATEP_init);
    using Message = decltype(&KORVATEP_errorMessage);
    if constexpr (std::is_same_v<Function, Close>) {
        if (function == &KORVATEP_close) return CallKind::Session;
    }
    if constexpr (std::is_same_v<Function, Init>) {
        if (function == &KORVATEP_init) return CallKind::Session;
    }
    if constexpr (std::is_same_v<Function, Message>) {
        if (function == &KORVATEP_errorMessage) return CallKind::Local;
    }
    return CallKind::Exchange;
}

}  // namespace detail

}  // namespace gateway

// Calls the driver function `function` with `args` through the gateway and
// returns its status (or a gateway::kNotSent... status). Output texts must
// be passed as arrays, so their size is known.
template <typename... Params, typename... Args>
ViStatus onInstrument(ViStatus (*function)(Params...), Args &&...args) {
    static_assert(sizeof...(Params) == sizeof...(Args), "one argument per parameter");
    using Carried = std::tuple<gateway::detail::Carried<Params>...>;
    auto carried = std::make_shared<Carried>();
    auto arguments = std::forward_as_tuple(args...);
    constexpr auto indices = std::index_sequence_for<Params...>{};
    gateway::detail::pairUp(
        *carried, arguments, [](auto &slot, auto &arg) { slot.take(arg); }, indices);
    const gateway::Outcome outcome = gateway::run(
        [carried, function] {
            return std::apply([function](auto &...slot) { return function(slot.pass()...); }, *carried);
        },
        gateway::detail::kindOf(function));
    if (outcome.completed)
        gateway::detail::pairUp(
            *carried, arguments, [](auto &slot, auto &arg) { slot.giveBack(arg); }, indices);
    return outcome.status;
}

#endif
