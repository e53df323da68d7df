// ONC RPC records over a stream socket: each record is sent as fragments,
// each after a 4-byte header whose top bit marks the record's last one and
// whose other bits give the fragment's length.
#ifndef KORVATEP_GATEWAY_VXI11_RECORD_STREAM_H
#define KORVATEP_GATEWAY_VXI11_RECORD_STREAM_H

#include <cstddef>
#include <span>
#include <string>

namespace gateway {

enum class RecordRead { Whole, Closed, TooLong };

// Reads one whole record into `record`, blocking. Closed at the end of the
// stream or on an error; TooLong when the record passes `limit` bytes (the
// stream cannot be trusted after that).
RecordRead readRecord(int socket, std::string &record, std::size_t limit);

// Sends `record` as one fragment; false when the peer is gone.
bool writeRecord(int socket, std::span<const char> record);

}  // namespace gateway

#endif
