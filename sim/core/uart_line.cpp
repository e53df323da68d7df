/*
 * Schedules bytes through one serial direction at ten bits per character and hands each back once
 * the caller's clock has passed its stop-bit time.
 */
#include "uart_line.h"

#include <algorithm>

#include "chain.h"

namespace sim {

UartLine::UartLine(double baud) : characterSeconds_(bitsPerCharacter / baud) {}

void UartLine::queue(std::string_view bytes, double readyAt) {
    if (bytes.empty()) return;
    // At 9600 baud a character takes about 1.04 ms: "AB" queued at 0 is through at 1.04 and 2.08
    // ms, and "C" queued at 1 ms waits for B and is through at 3.13 ms.
    const double firstAt = (queued_ > 0 ? std::max(readyAt, lastAt_) : readyAt) + characterSeconds_;
    runs_.push_back({firstAt, std::string(bytes)});
    queued_ += bytes.size();
    // Needs the empty check above, or size() - 1 wraps round.
    lastAt_ = firstAt + static_cast<double>(bytes.size() - 1) * characterSeconds_;
}

std::optional<UartLine::Character> UartLine::takeDue(double now) {
    const std::optional<double> at = nextAt();
    if (!at || *at > now) return std::nullopt;
    Run &run = runs_.front();
    const Character character{run.bytes[run.taken++], *at};
    --queued_;
    if (run.taken == run.bytes.size()) runs_.pop_front();
    return character;
}

std::optional<double> UartLine::nextAt() const {
    if (runs_.empty()) return std::nullopt;
    const Run &run = runs_.front();
    return run.firstAt + static_cast<double>(run.taken) * characterSeconds_;
}

void UartLine::clear() {
    runs_.clear();
    queued_ = 0;
}

double slaveLinkRelaySeconds(const Chain &chain) {
    const auto &units = chain.units();
    if (units.empty()) return 0.0;
    // An empty chain gives 0; the first unit in units() order at 9600 baud gives 2 × 10 / 9600,
    // about 2.08 ms.
    return 2.0 * UartLine::bitsPerCharacter / units.begin()->second.stored().slaveBaud;
}

}  // namespace sim
