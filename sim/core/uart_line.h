// One direction of a serial line at a set baud rate. A UART sends a
// character as ten bits (start, eight data, stop), one after another, so a
// character is through the line one character time after the one before it,
// and never before its own time has passed since it was ready. Times are
// seconds on the caller's clock; nothing here reads a clock.
#ifndef KORVATEP_SIM_UART_LINE_H
#define KORVATEP_SIM_UART_LINE_H

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

class Chain;

class UartLine {
public:
    static constexpr double bitsPerCharacter = 10.0;

    explicit UartLine(double baud);

    double characterSeconds() const { return characterSeconds_; }

    // `bytes` are ready to go at `readyAt`: each is through a character
    // time after the later of that and the character before it.
    void queue(std::string_view bytes, double readyAt);

    struct Character {
        char byte;
        double at;  // when its stop bit ended
    };
    // The next character through the line by `now`, taken off the queue.
    std::optional<Character> takeDue(double now);

    // When the next character is through; none while nothing is queued.
    std::optional<double> nextAt() const;
    std::size_t queued() const { return queued_; }
    void clear();

private:
    struct Run {
        double firstAt;  // when its first character is through
        std::string bytes;
        std::size_t taken = 0;
    };
    double characterSeconds_;
    std::deque<Run> runs_;
    std::size_t queued_ = 0;
    double lastAt_ = 0.0;  // when the last queued character is through
};

// How much later the reply to a line comes when the line addressed a unit
// beyond the first: the first unit repeats what it takes onto the chain's
// slave link, and the addressed unit's reply back, character by character,
// each repeat holding one whole character at the slave link's rate
// (`SYST<first>:SLAVEBAUD`).
double slaveLinkRelaySeconds(const Chain &chain);

}  // namespace sim

#endif
