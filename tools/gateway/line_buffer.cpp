/*
 * Splits buffered client bytes into lines at CR or LF, skipping empty ones, and flags a line
 * longer than the limit.
 */
#include "line_buffer.h"

namespace gateway {

std::optional<std::string> LineBuffer::next() {
    for (;;) {
        const std::size_t end = pending_.find_first_of("\r\n");
        if (end == std::string::npos || end > maxLineLength_) return std::nullopt;
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        // CR LF leaves an empty line after the CR, which is skipped here.
        if (!line.empty()) return line;
    }
}

bool LineBuffer::overlong() const {
    return pending_.find_first_of("\r\n") > maxLineLength_ && pending_.size() > maxLineLength_;
}

}  // namespace gateway
