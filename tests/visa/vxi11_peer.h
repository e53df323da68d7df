// A VXI-11 instrument on loopback, scripted by a test. One port it holds
// serves both its port mapper and its core channel (the test build of the
// library looks the port mapper up there: visa_seam::routeVxi11PortMapper).
// Every call is logged; queued messages are read out in pieces of the
// requested size with END on the last; a one-shot fault makes the next call
// of a procedure misbehave as a faulty instrument or network would.
#ifndef QARNEL_TESTS_VXI11_PEER_H
#define QARNEL_TESTS_VXI11_PEER_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_peer.h"

class Vxi11Peer {
public:
    struct Call {
        std::uint32_t procedure = 0;
        int flags = 0;  // create_link: lockDevice
        std::uint32_t ioTimeoutMs = 0;
        std::uint32_t lockTimeoutMs = 0;
        std::uint32_t requestSize = 0;  // device_read
        int termChar = -1;              // device_read with the termination character set
        std::string data;               // device_write's bytes, create_link's device
    };
    // What the next call of a procedure does instead of its ordinary answer.
    struct Fault {
        int error = 0;                       // answers with this error
        std::chrono::milliseconds delay{0};  // answers this much later
        bool strayReplyFirst = false;        // a reply with another transaction id comes first
        bool hangUp = false;                 // closes the connection instead of answering
        bool waitIoTimeout = false;          // device_read: nothing comes within its io time-out
    };

    Vxi11Peer();
    ~Vxi11Peer();
    Vxi11Peer(const Vxi11Peer &) = delete;
    Vxi11Peer &operator=(const Vxi11Peer &) = delete;

    std::uint16_t port() const { return peer_->port(); }
    // "TCPIP::127.0.0.1::<device>::INSTR"
    static std::string resource(const std::string &device = "inst0");

    // A message the instrument has to send; read out with END on its end.
    void queueMessage(std::string message);
    // The largest write the device takes in one call (create_link's answer).
    void setMaxRecvSize(std::uint32_t size);
    // A message that fills its last piece exactly ends in a piece of its own,
    // empty but for END, as some instruments send it.
    void setEndInEmptyPiece(bool separate);
    // Whether the port mapper knows the core channel.
    void setCoreRegistered(bool registered);
    // Another client holds the lock: every call that needs it answers
    // "device locked" (11).
    void setLockedByAnother(bool locked);
    void setStatusByte(std::uint8_t statusByte);
    void faultNext(std::uint32_t procedure, Fault fault);

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(std::uint32_t procedure) const;
    void clearLog();
    int connections() const { return peer_->connectionsAccepted(); }

private:
    struct State;
    void converse(PeerConnection &connection);

    std::shared_ptr<State> state_;
    std::unique_ptr<LoopbackPeer> peer_;  // last: its thread uses the state
};

#endif
