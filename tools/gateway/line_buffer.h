// A raw-socket client's input, cut into SCPI lines: a line ends at LF, CR
// or CR LF (whatever the client's VISA or tool sends), and empty lines are
// skipped, so every client's terminator maps to the one the link needs.
#ifndef KORVATEP_GATEWAY_LINE_BUFFER_H
#define KORVATEP_GATEWAY_LINE_BUFFER_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gateway {

class LineBuffer {
public:
    explicit LineBuffer(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {}

    void append(std::string_view bytes) { pending_.append(bytes); }
    // The next whole line, without its terminator.
    std::optional<std::string> next();
    // A line (whole or not yet) longer than the limit: the client breaks
    // the rules and is to be dropped.
    bool overlong() const;

private:
    std::size_t maxLineLength_;
    std::string pending_;
};

}  // namespace gateway

#endif
