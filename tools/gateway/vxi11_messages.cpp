/*
 * Buffers one link's traffic in both directions. write() cuts device_write bytes into lines,
 * keeping a partial line and the overlong flag from one call to the next. addReply() queues reply
 * lines, and read() hands out the front reply in pieces, keeping the offset into it until its last
 * byte is taken.
 */
#include "vxi11_messages.h"

#include <algorithm>

#include "vxi11_protocol.h"

namespace gateway {

std::optional<std::vector<std::string>> Vxi11Messages::write(std::string_view data, bool end) {
    std::vector<std::string> lines;
    bool tooLong = false;
    // Ends the current line. An overlong line makes the whole write return nullopt, so the
    // complete lines gathered beside it in this write are lost too.
    const auto finishLine = [&] {
        if (!partialLine_.empty() && partialLine_.back() == '\r') partialLine_.pop_back();
        if (overlong_) {
            tooLong = true;
        } else if (!partialLine_.empty()) {
            lines.push_back(std::move(partialLine_));
        }
        partialLine_.clear();
        overlong_ = false;
    };
    while (!data.empty()) {
        const std::size_t newline = data.find('\n');
        const std::string_view part = data.substr(0, newline);
        // 4096 bytes plus a '\r' make 4097 and stay. One more byte marks the line overlong, and
        // its later bytes are skipped, even across writes, until its '\n'.
        if (!overlong_) partialLine_.append(part);
        // One byte more than the limit: the '\r' a line may end in.
        if (partialLine_.size() > maxLineLength + 1) {
            overlong_ = true;
            partialLine_.clear();
        }
        if (newline == std::string_view::npos) break;
        finishLine();
        data.remove_prefix(newline + 1);
    }
    if (end) finishLine();
    if (tooLong) return std::nullopt;
    return lines;
}

void Vxi11Messages::addReply(std::string_view line) {
    std::string message(line);
    message += '\n';
    replies_.push_back(std::move(message));
}

std::optional<Vxi11Messages::Piece> Vxi11Messages::read(std::size_t requestSize, std::optional<char> termChar) {
    if (replies_.empty()) return std::nullopt;
    const std::string &reply = replies_.front();
    std::size_t size = std::min(requestSize, reply.size() - readOffset_);
    Piece piece;
    // Take the reply "1.23\n": requestSize 3 gives "1.2" (RequestSize), then "3\n" (End).
    // requestSize 64 with termChar '\n' gives all five bytes with TermChar and End.
    if (termChar) {
        const std::size_t found = reply.find(*termChar, readOffset_);
        if (found != std::string::npos && found < readOffset_ + size) {
            size = found - readOffset_ + 1;
            piece.reason |= vxi11::kReasonTermChar;
        }
    }
    piece.data = reply.substr(readOffset_, size);
    readOffset_ += size;
    if (readOffset_ == reply.size()) {
        piece.reason |= vxi11::kReasonEnd;
        replies_.pop_front();
        readOffset_ = 0;
    }
    if (piece.reason == 0) piece.reason = vxi11::kReasonRequestSize;
    return piece;
}

void Vxi11Messages::discardReplies() {
    replies_.clear();
    readOffset_ = 0;
}

void Vxi11Messages::clear() {
    discardReplies();
    partialLine_.clear();
    overlong_ = false;
}

}  // namespace gateway
