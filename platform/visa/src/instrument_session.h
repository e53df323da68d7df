// One open instrument session: its attributes, its read buffer, and the
// message logic (termination, END, counts, time-outs, locks) shared by every
// backend.
#ifndef QARNEL_VISA_INSTRUMENT_SESSION_H
#define QARNEL_VISA_INSTRUMENT_SESSION_H

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "attributes.h"
#include "call_observer.h"
#include "resource_lock.h"
#include "resource_name.h"
#include "transport.h"

namespace visa_impl {

struct SessionSetup {
    ViSession handle = VI_NULL;
    ViSession resourceManager = VI_NULL;
    std::string resourceName;  // as the caller wrote it
    ResourceAddress address;
    std::unique_ptr<Transport> transport;
    std::shared_ptr<CallObserver> observer;  // scripted instruments only
};

class InstrumentSession {
public:
    explicit InstrumentSession(SessionSetup setup);
    ~InstrumentSession();
    InstrumentSession(const InstrumentSession &) = delete;
    InstrumentSession &operator=(const InstrumentSession &) = delete;

    // Hands the backend the initial value of every attribute it realises.
    ViStatus start();

    // `endAtTermchar`: the read ends at the termination character whatever
    // the attributes say (a reply the library asks for itself).
    ViStatus read(ViByte *buffer, ViUInt32 count, ViUInt32 &delivered, bool endAtTermchar = false);
    ViStatus write(const ViByte *buffer, ViUInt32 count, ViUInt32 &written);
    ViStatus clear();
    // viReadSTB: a serial poll on a bus, "*STB?" and its reply otherwise.
    ViStatus readStatusByte(ViUInt16 &statusByte);
    // viAssertTrigger: a bus trigger, or "*TRG" as a message.
    ViStatus assertTrigger(ViUInt16 protocol);
    // viFlush of the buffers `mask` names.
    ViStatus flush(ViUInt16 mask);
    ViStatus setAttribute(ViAttr attribute, ViAttrState value);
    ViStatus getAttribute(ViAttr attribute, void *value) const;
    ViStatus lock(ViAccessMode type, ViUInt32 timeoutMs);
    ViStatus unlock();
    ViStatus close();

private:
    template <typename Body, typename Bytes>
    ViStatus observed(CallKind call, Body body, Bytes bytes);

    // What a transfer needs of the attributes, taken in one go.
    struct TransferSettings {
        ViUInt32 timeoutMs = 0;
        ViByte termchar = '\n';
        bool readsEndAtTermchar = false;
        bool writesEndWithTermchar = false;
    };
    TransferSettings transferSettings() const;
    // With attributesMutex_ held: transferSettings_ from the attributes.
    void refreshTransferSettings();

    ViStatus readMessage(ViByte *buffer, ViUInt32 count, ViUInt32 &delivered, bool endAtTermchar,
                         const TransferSettings &settings);
    // A command of the library's own, ended as the session ends messages.
    ViStatus writeCommand(std::string_view command);
    ViStatus writeMessage(const ViByte *buffer, ViUInt32 count, ViUInt32 &written, const TransferSettings &settings);
    // After a failed transfer the session is out of step with the instrument.
    void noteOutcome(ViStatus status, ViUInt32 timeoutMs);
    // With ioMutex_ held: the link in a known state again (observed as Clear).
    ViStatus reestablish(ViUInt32 timeoutMs);
    // Whether this or any other session holds the resource's lock; on an
    // instrument that keeps its own lock, any other client too.
    bool lockedAnywhere() const;
    // Whether viLock takes the instrument's own lock too, where it keeps one
    // (VI_ATTR_QARNEL_DEVICE_LOCK_EN).
    bool locksTheInstrument() const;
    // Every interface but GPIB: a reply read up to its termination
    // character with more bytes behind it is not taken (on a serial line
    // and a LAN socket replies are told apart by their terminator alone).
    bool byteStream() const { return interface_ != Interface::Gpib; }

    const ViSession handle_;
    const Interface interface_;
    std::unique_ptr<Transport> transport_;  // null once closed
    const std::shared_ptr<CallObserver> observer_;
    const std::shared_ptr<ResourceLock> lock_;

    mutable std::mutex attributesMutex_;
    AttributeValues attributes_;
    TransferSettings transferSettings_;  // follows attributes_

    // Serialises transfers on this session; the resource lock is separate.
    mutable std::mutex ioMutex_;
    // Bytes received but not yet delivered: [begin_, end_). One system call
    // refills it, and only once it is empty.
    std::array<ViByte, 4096> received_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool receivedEndsMessage_ = false;
    // A message and the termination character that goes with it, so that
    // both leave in one system call.
    std::vector<ViByte> outgoing_;
    // Set while out of step: until when a late reply to the failed exchange
    // may still arrive. The next write re-establishes the link first.
    std::optional<Deadline::Clock::time_point> lateRepliesUntil_;
    // A serial instrument that missed a time-out may still hold queries it
    // has not answered, and answer them after any stall. Set by a failed
    // transfer, cleared by a reply that nothing follows.
    bool mayHoldQueries_ = false;
    // This session holds the instrument's own lock (with ioMutex_ held).
    bool instrumentLocked_ = false;
};

}  // namespace visa_impl

#endif
