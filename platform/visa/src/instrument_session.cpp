/*
 * Carries one VISA session's calls to its transport. Reads, writes, clears and lock calls run
 * through observed, so a scripted observer can record them or inject a failure. Transfers snapshot
 * the attributes under attributesMutex_ before taking ioMutex_, which guards the receive buffer
 * and the transport. A failed transfer marks the session out of step in noteOutcome, and the next
 * write first calls reestablish. On byte streams, a read refuses any reply with more bytes behind
 * it.
 */
#include "instrument_session.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace visa_impl {
namespace {

// VI_ATTR_RSRC_MANF_NAME: who made this VISA library.
constexpr const char *kManufacturerName = "QARNEL";

using Op = CallKind;

// A failure that says nothing about the link: the call was refused before
// any byte moved.
bool isRefusal(ViStatus status) {
    return status == VI_ERROR_RSRC_LOCKED || status == VI_ERROR_INV_OBJECT || status == VI_ERROR_USER_BUF;
}

}  // namespace

InstrumentSession::InstrumentSession(SessionSetup setup)
    : handle_(setup.handle),
      interface_(setup.address.interface),
      transport_(std::move(setup.transport)),
      observer_(std::move(setup.observer)),
      lock_(lockForResource(setup.address.identity)),
      attributes_(setup.address.interface) {
    const ResourceAddress &address = setup.address;
    attributes_.setNumber(VI_ATTR_RM_SESSION, setup.resourceManager);
    attributes_.setNumber(VI_ATTR_INTF_TYPE, interfaceType(interface_));
    attributes_.setNumber(VI_ATTR_INTF_NUM, address.board);
    // An empty canonical name falls back to the name as the caller wrote it.
    attributes_.setText(VI_ATTR_RSRC_NAME, address.canonicalName.empty() ? setup.resourceName : address.canonicalName);
    attributes_.setText(VI_ATTR_RSRC_CLASS, address.resourceClass);
    attributes_.setText(VI_ATTR_RSRC_MANF_NAME, kManufacturerName);
    switch (interface_) {
    case Interface::Gpib:
        attributes_.setNumber(VI_ATTR_GPIB_PRIMARY_ADDR, address.primaryAddress);
        attributes_.setNumber(VI_ATTR_GPIB_SECONDARY_ADDR, address.secondaryAddress.value_or(VI_NO_SEC_ADDR));
        break;
    case Interface::TcpSocket:
        attributes_.setText(VI_ATTR_TCPIP_ADDR, address.host);
        attributes_.setNumber(VI_ATTR_TCPIP_PORT, address.port);
        break;
    case Interface::Vxi11:
        attributes_.setText(VI_ATTR_TCPIP_ADDR, address.host);
        attributes_.setText(VI_ATTR_TCPIP_DEVICE_NAME, address.device);
        break;
    case Interface::Serial:
        break;
    }
    // Without this, the snapshot would keep the struct's defaults until the first setAttribute.
    refreshTransferSettings();
}

// A session that goes away must not leave its resource locked.
InstrumentSession::~InstrumentSession() { lock_->releaseAll(handle_); }

// Hands each present attribute the backend realises to the transport with its initial value. It
// stops at the first failure, so later attributes stay unapplied and that error is returned.
ViStatus InstrumentSession::start() {
    for (const auto &rule : allAttributes()) {
        if (!rule.appliedByTransport || !attributes_.has(rule.id)) continue;
        const ViStatus status = transport_->apply(rule.id, rule.initial);
        if (status < 0) return status;
    }
    return VI_SUCCESS;
}

template <typename Body, typename Bytes>
ViStatus InstrumentSession::observed(Op op, Body body, Bytes bytes) {
    if (!observer_) return body();
    // An injected failure replaces the body entirely: nothing reaches the transport, and the call
    // is recorded with no bytes.
    if (const auto failure = observer_->injectedFailure(op)) {
        observer_->record(op, {}, *failure);
        return *failure;
    }
    const ViStatus status = body();
    // bytes() runs after the body, so a read records what was actually delivered.
    observer_->record(op, bytes(), status);
    return status;
}

InstrumentSession::TransferSettings InstrumentSession::transferSettings() const {
    std::lock_guard guard(attributesMutex_);
    // A copy taken under the mutex, so one transfer uses one consistent set of values even if
    // setAttribute changes them meanwhile.
    return transferSettings_;
}

void InstrumentSession::refreshTransferSettings() {
    const bool serial = interface_ == Interface::Serial;
    transferSettings_.timeoutMs = static_cast<ViUInt32>(attributes_.number(VI_ATTR_TMO_VALUE));
    transferSettings_.termchar = static_cast<ViByte>(attributes_.number(VI_ATTR_TERMCHAR));
    // Reads stop at the termination character when TERMCHAR_EN is true or, on a serial line only,
    // when END_IN selects it. Writes append it only on a serial line whose END_OUT selects it.
    transferSettings_.readsEndAtTermchar = attributes_.number(VI_ATTR_TERMCHAR_EN) == VI_TRUE ||
                                           (serial && attributes_.number(VI_ATTR_ASRL_END_IN) == VI_ASRL_END_TERMCHAR);
    transferSettings_.writesEndWithTermchar =
        serial && attributes_.number(VI_ATTR_ASRL_END_OUT) == VI_ASRL_END_TERMCHAR;
}

void InstrumentSession::noteOutcome(ViStatus status, ViUInt32 timeoutMs) {
    // Successes and refusals leave the session in step. Any other failure sets the late-reply
    // time, keeping one already pending, and on a serial line also marks possible held queries.
    if (status >= 0 || isRefusal(status)) return;
    std::lock_guard io(ioMutex_);
    // A reply to the failed exchange may still come within one more time-out.
    if (!lateRepliesUntil_) lateRepliesUntil_ = Deadline(timeoutMs).end();
    if (interface_ == Interface::Serial) mayHoldQueries_ = true;
}

ViStatus InstrumentSession::reestablish(ViUInt32 timeoutMs) {
    return observed(
        Op::Clear,
        [&] {
            const auto now = Deadline::Clock::now();
            // A stored time already past is replaced by the present one, so lateUntil is never
            // earlier than now.
            const auto lateUntil = lateRepliesUntil_ ? std::max(now, *lateRepliesUntil_) : now;
            // Whatever was buffered belongs to the exchange being abandoned.
            begin_ = end_ = 0;
            receivedEndsMessage_ = false;
            const ViStatus status = transport_->reestablish(Deadline(lateUntil, timeoutMs), lateUntil);
            // Success brings the session back in step. A failure keeps or sets the late-reply
            // time, so the next write tries again.
            if (status >= 0)
                lateRepliesUntil_.reset();
            else if (!lateRepliesUntil_)
                lateRepliesUntil_ = lateUntil;
            return status;
        },
        [] { return std::string(); });
}

ViStatus InstrumentSession::read(ViByte *buffer, ViUInt32 count, ViUInt32 &delivered, bool endAtTermchar) {
    // delivered is zeroed first, so a refused or injected failure reports no bytes. The one
    // snapshot also supplies the time-out noteOutcome uses.
    delivered = 0;
    const TransferSettings settings = transferSettings();
    const ViStatus status = observed(
        Op::Read, [&] { return readMessage(buffer, count, delivered, endAtTermchar, settings); },
        [&] { return std::string(reinterpret_cast<const char *>(buffer), delivered); });
    noteOutcome(status, settings.timeoutMs);
    return status;
}

ViStatus InstrumentSession::readMessage(ViByte *buffer, ViUInt32 count, ViUInt32 &delivered, bool endAtTermchar,
                                        const TransferSettings &settings) {
    // Another session's lock refuses the read before any byte moves, and noteOutcome then leaves
    // the session in step.
    if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
    const Deadline deadline(settings.timeoutMs);
    const bool termcharEnds = endAtTermchar || settings.readsEndAtTermchar;
    const ViByte termchar = settings.termchar;
    std::lock_guard io(ioMutex_);
    if (!transport_) return VI_ERROR_INV_OBJECT;
    transport_->endReadsAt(termcharEnds ? std::optional<ViByte>(termchar) : std::nullopt);
    // On a byte stream a query has one reply: bytes already behind it came
    // unasked (an extra line in a reply), and while the instrument may hold
    // unanswered queries, bytes that follow at once are a backlog. Either
    // way the reply is not this query's own for sure: it is refused, and
    // the session is out of step until the next write re-establishes it.
    const auto replyEnds = [&](ViStatus status) {
        // On GPIB, END separates replies, so the status passes unchanged.
        if (!byteStream()) return status;
        // A refusal also drops the buffer. Its VI_ERROR_IO goes through noteOutcome in read, so
        // the next write re-establishes the link.
        if (begin_ < end_ || (mayHoldQueries_ ? transport_->moreFollows() : transport_->waitingBytes() > 0)) {
            begin_ = end_ = 0;
            return static_cast<ViStatus>(VI_ERROR_IO);
        }
        // A reply with nothing behind it shows there is no backlog.
        mayHoldQueries_ = false;
        return status;
    };
    for (;;) {
        while (begin_ < end_ && delivered < count) {
            const ViByte *from = received_.data() + begin_;
            std::size_t take = std::min<std::size_t>(end_ - begin_, count - delivered);
            // memchr searches only the bytes that fit in the caller's buffer, so a terminator
            // beyond count is not found. For example, with "1.5\n2\n" buffered, count 64 and
            // termchar '\n', take shrinks from 6 to 4. On GPIB, "2\n" waits for the next read; on
            // a byte stream, replyEnds refuses the reply.
            const void *found = termcharEnds ? std::memchr(from, termchar, take) : nullptr;
            if (found) take = static_cast<const ViByte *>(found) - from + 1;
            std::memcpy(buffer + delivered, from, take);
            delivered += static_cast<ViUInt32>(take);
            begin_ += take;
            if (found) return replyEnds(VI_SUCCESS_TERM_CHAR);
            // END came with the last buffered byte, which is now delivered, so the message is
            // complete.
            if (begin_ == end_ && receivedEndsMessage_) {
                receivedEndsMessage_ = false;
                return replyEnds(VI_SUCCESS);
            }
        }
        // Also reached at once when count is 0, without reading anything.
        if (delivered == count) return VI_SUCCESS_MAX_CNT;
        // The buffer is empty here, so one transport call refills it from its start.
        begin_ = end_ = 0;
        ReadChunk chunk;
        const ViStatus status = transport_->readSome(received_.data(), received_.size(), chunk, deadline);
        if (status < 0) return status;
        end_ = std::min(chunk.count, received_.size());
        receivedEndsMessage_ = chunk.endOfMessage;
        // END with no data ends an empty message. Zero bytes without END loop back to read again
        // under the same deadline.
        if (end_ == 0 && receivedEndsMessage_) {
            receivedEndsMessage_ = false;
            return replyEnds(VI_SUCCESS);
        }
    }
}

ViStatus InstrumentSession::write(const ViByte *buffer, ViUInt32 count, ViUInt32 &written) {
    written = 0;
    const TransferSettings settings = transferSettings();
    const ViStatus status = observed(
        Op::Write, [&] { return writeMessage(buffer, count, written, settings); },
        [&] {
            std::string wire(reinterpret_cast<const char *>(buffer), count);
            // The recorded bytes include the appended termination character, as it goes on the
            // wire.
            if (settings.writesEndWithTermchar) wire.push_back(static_cast<char>(settings.termchar));
            return wire;
        });
    noteOutcome(status, settings.timeoutMs);
    return status;
}

ViStatus InstrumentSession::writeMessage(const ViByte *buffer, ViUInt32 count, ViUInt32 &written,
                                         const TransferSettings &settings) {
    if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
    std::lock_guard io(ioMutex_);
    if (!transport_) return VI_ERROR_INV_OBJECT;
    // Bytes waiting before a new message on a byte stream were sent for no
    // query (or for one left unread): the link is out of step.
    if (byteStream() && !mayHoldQueries_ && !lateRepliesUntil_ && (begin_ < end_ || transport_->waitingBytes() > 0))
        lateRepliesUntil_ = Deadline::Clock::now();
    // A new message never meets what the instrument still sends for an
    // exchange that failed.
    if (lateRepliesUntil_) {
        // reestablish is called directly because ioMutex_ is already held. If the clear fails, the
        // write ends before any byte is sent.
        if (const ViStatus status = reestablish(settings.timeoutMs); status < 0) return status;
    }
    // Replies to queries the instrument held may come however late; what
    // has come by now is dropped, never taken for this message's reply.
    if (mayHoldQueries_) {
        // Both the session's buffer and the transport's are emptied.
        begin_ = end_ = 0;
        receivedEndsMessage_ = false;
        if (const ViStatus status = transport_->dropReceived(); status < 0) return status;
    }
    const ViByte *wire = buffer;
    std::size_t wireSize = count;
    if (settings.writesEndWithTermchar) {
        outgoing_.assign(buffer, buffer + count);
        outgoing_.push_back(settings.termchar);
        wire = outgoing_.data();
        wireSize = outgoing_.size();
    }
    const Deadline deadline(settings.timeoutMs);
    std::size_t sent = 0;
    const ViStatus status = transport_->write(wire, wireSize, sent, deadline);
    // The appended termination character is not counted: 5 bytes asked for and 6 sent report 5
    // written.
    written = static_cast<ViUInt32>(std::min<std::size_t>(sent, count));
    return status < 0 ? status : VI_SUCCESS;
}

ViStatus InstrumentSession::clear() {
    if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
    const ViUInt32 timeoutMs = transferSettings().timeoutMs;
    std::lock_guard io(ioMutex_);
    if (!transport_) return VI_ERROR_INV_OBJECT;
    // A direct clear calls reestablish rather than noteOutcome. If the clear fails, reestablish
    // has already kept a late-reply time for the next write.
    return reestablish(timeoutMs);
}

ViStatus InstrumentSession::writeCommand(std::string_view command) {
    const TransferSettings settings = transferSettings();
    std::string text(command);
    // Exactly one termination character ends the command either way. With the default '\n' and no
    // serial END_OUT, "*STB?" goes out as "*STB?\n".
    if (!settings.writesEndWithTermchar) text.push_back(static_cast<char>(settings.termchar));
    ViUInt32 written = 0;
    return write(reinterpret_cast<const ViByte *>(text.data()), static_cast<ViUInt32>(text.size()), written);
}

ViStatus InstrumentSession::readStatusByte(ViUInt16 &statusByte) {
    if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
    const ViUInt32 timeoutMs = transferSettings().timeoutMs;
    std::optional<ViStatus> polled;
    {
        std::lock_guard io(ioMutex_);
        if (!transport_) return VI_ERROR_INV_OBJECT;
        // An empty result means the transport has no bus poll, so the query path below is taken.
        polled = transport_->serialPoll(statusByte, Deadline(timeoutMs));
    }
    if (polled) {
        noteOutcome(*polled, timeoutMs);
        return *polled;
    }
    // A message-based session without a bus asks the instrument.
    if (const ViStatus status = writeCommand("*STB?"); status < 0) return status;
    ViByte reply[64];
    ViUInt32 length = 0;
    ViStatus status = read(reply, sizeof reply, length, true);
    if (status < 0) return status;
    unsigned value = 0;
    const char *text = reinterpret_cast<const char *>(reply);
    // Leading spaces and plus signs are skipped before parsing. For example, "+16\n" yields 16
    // with parsing stopping at the newline, while "-1" fails because '-' is not skipped.
    const char *digits = std::find_if(text, text + length, [](char c) { return c != ' ' && c != '+'; });
    const auto [end, error] = std::from_chars(digits, text + length, value);
    // The whole reply is read even when it is too long to be a status byte.
    while (status == VI_SUCCESS_MAX_CNT) {
        ViUInt32 ignored = 0;
        status = read(reply, sizeof reply, ignored, true);
    }
    if (status < 0) return status;
    // A parse error, no digits or a value above 0xFFFF gives VI_ERROR_IO, but only after the rest
    // of the reply is drained.
    if (error != std::errc() || end == digits || value > 0xFFFF) return VI_ERROR_IO;
    statusByte = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

ViStatus InstrumentSession::assertTrigger(ViUInt16 protocol) {
    if (protocol != VI_TRIG_PROT_DEFAULT) return VI_ERROR_INV_PROT;
    if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
    const ViUInt32 timeoutMs = transferSettings().timeoutMs;
    std::optional<ViStatus> triggered;
    {
        std::lock_guard io(ioMutex_);
        if (!transport_) return VI_ERROR_INV_OBJECT;
        triggered = transport_->trigger(Deadline(timeoutMs));
    }
    // Without a bus trigger, "*TRG" goes out through write, which records its own outcome.
    if (!triggered) return writeCommand("*TRG");
    noteOutcome(*triggered, timeoutMs);
    return *triggered;
}

ViStatus InstrumentSession::flush(ViUInt16 mask) {
    constexpr ViUInt16 kPairs[][2] = {{VI_READ_BUF, VI_READ_BUF_DISCARD},
                                      {VI_WRITE_BUF, VI_WRITE_BUF_DISCARD},
                                      {VI_IO_IN_BUF, VI_IO_IN_BUF_DISCARD},
                                      {VI_IO_OUT_BUF, VI_IO_OUT_BUF_DISCARD}};
    // Only the low byte may be used, and at least one bit must be set. Setting both the flush and
    // the discard bit of one buffer, such as VI_READ_BUF with VI_READ_BUF_DISCARD, is rejected.
    if (mask == 0 || (mask & ~0xFFu) != 0) return VI_ERROR_INV_MASK;
    for (const auto &pair : kPairs)
        if ((mask & pair[0]) && (mask & pair[1])) return VI_ERROR_INV_MASK;
    if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
    const Deadline deadline(transferSettings().timeoutMs);
    std::lock_guard io(ioMutex_);
    if (!transport_) return VI_ERROR_INV_OBJECT;
    // There is no formatted I/O, so its read and write buffers are always
    // empty; the I/O buffers are this session's and the interface's.
    if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) {
        // Input is dropped from the session's buffer and from the transport, before output is
        // handled.
        begin_ = end_ = 0;
        receivedEndsMessage_ = false;
        if (const ViStatus status = transport_->dropReceived(); status < 0) return status;
    }
    // Because of the pair check above, the discard bit cannot also be set here.
    if (mask & VI_IO_OUT_BUF) return transport_->finishSending(deadline);
    if (mask & VI_IO_OUT_BUF_DISCARD) return transport_->dropUnsent();
    return VI_SUCCESS;
}

ViStatus InstrumentSession::setAttribute(ViAttr id, ViAttrState value) {
    // Every attempt is recorded, including ones refused below.
    if (observer_) observer_->recordAttribute(id, value);
    const AttributeRule *rule = findAttribute(id);
    std::lock_guard guard(attributesMutex_);
    if (!rule || !attributes_.has(id)) return VI_ERROR_NSUP_ATTR;
    if (!rule->writable) return VI_ERROR_ATTR_READONLY;
    if (const ViStatus status = checkValue(*rule, value); status < 0) return status;
    if (rule->appliedByTransport) {
        if (lock_->heldByOtherThan(handle_)) return VI_ERROR_RSRC_LOCKED;
        std::lock_guard io(ioMutex_);
        if (!transport_) return VI_ERROR_INV_OBJECT;
        // The transport applies the value first, so a value it refuses is never stored.
        if (const ViStatus status = transport_->apply(id, value); status < 0) return status;
    }
    attributes_.setNumber(id, value);
    refreshTransferSettings();
    return VI_SUCCESS;
}

bool InstrumentSession::locksTheInstrument() const {
    std::lock_guard guard(attributesMutex_);
    return attributes_.has(VI_ATTR_QARNEL_DEVICE_LOCK_EN) &&
           attributes_.number(VI_ATTR_QARNEL_DEVICE_LOCK_EN) == VI_TRUE;
}

bool InstrumentSession::lockedAnywhere() const {
    // The resource lock is asked first. The transport is asked only when no session holds it, and
    // an empty answer counts as unlocked.
    if (lock_->heldBy(handle_) || lock_->heldByOtherThan(handle_)) return true;
    const ViUInt32 timeoutMs = transferSettings().timeoutMs;
    std::lock_guard io(ioMutex_);
    return transport_ && transport_->lockedByAnother(Deadline(timeoutMs)).value_or(false);
}

ViStatus InstrumentSession::getAttribute(ViAttr id, void *value) const {
    const AttributeRule *rule = findAttribute(id);
    // Asked before the attributes are held: the instrument may be asked.
    const bool locked = id == VI_ATTR_RSRC_LOCK_STATE && rule && lockedAnywhere();
    std::lock_guard guard(attributesMutex_);
    if (!rule || !attributes_.has(id)) return VI_ERROR_NSUP_ATTR;
    if (id == VI_ATTR_RSRC_LOCK_STATE) {
        attributes_.copyOut(*rule, locked ? VI_EXCLUSIVE_LOCK : VI_NO_LOCK, value);
    } else if (id == VI_ATTR_ASRL_AVAIL_NUM) {
        std::lock_guard io(ioMutex_);
        // Available bytes count those left in the session's buffer plus those the transport holds.
        const std::size_t waiting = (end_ - begin_) + (transport_ ? transport_->waitingBytes() : 0);
        attributes_.copyOut(*rule, waiting, value);
    } else {
        attributes_.copyOut(*rule, rule->type == AttrType::Text ? 0 : attributes_.number(id), value);
    }
    return VI_SUCCESS;
}

ViStatus InstrumentSession::lock(ViAccessMode type, ViUInt32 timeoutMs) {
    return observed(
        Op::Lock,
        [&] {
            // Only exclusive locks are supported; a shared lock is refused as an unsupported
            // operation.
            if (type == VI_SHARED_LOCK) return VI_ERROR_NSUP_OPER;
            if (type != VI_EXCLUSIVE_LOCK) return VI_ERROR_INV_LOCK_TYPE;
            const ViStatus status = lock_->acquire(handle_, timeoutMs);
            // Any status other than VI_SUCCESS, positive ones included, skips the instrument's
            // lock.
            if (status != VI_SUCCESS || !locksTheInstrument()) return status;
            // The first level is the instrument's own lock too, where it
            // keeps one for every program that talks to it.
            std::optional<ViStatus> device;
            {
                std::lock_guard io(ioMutex_);
                if (transport_) device = transport_->lockDevice(timeoutMs);
                instrumentLocked_ = device && *device >= 0;
            }
            if (!device || *device >= 0) return status;
            // The instrument refused its lock, so the level just taken on the resource is given
            // back and the instrument's error returned.
            lock_->release(handle_);
            return *device;
        },
        [] { return std::string(); });
}

ViStatus InstrumentSession::unlock() {
    return observed(
        Op::Unlock,
        [&] {
            const ViUInt32 timeoutMs = transferSettings().timeoutMs;
            const ViStatus status = lock_->release(handle_);
            // While a nested level still holds the resource, the instrument's lock stays.
            if (status < 0 || lock_->heldBy(handle_)) return status;
            std::optional<ViStatus> device;
            {
                std::lock_guard io(ioMutex_);
                if (transport_ && instrumentLocked_) device = transport_->unlockDevice(Deadline(timeoutMs));
                instrumentLocked_ = false;
            }
            // An error releasing the instrument's lock replaces the resource release status.
            return device && *device < 0 ? *device : status;
        },
        [] { return std::string(); });
}

ViStatus InstrumentSession::close() {
    return observed(
        Op::Close,
        [&] {
            // Once the transport is reset under ioMutex_, later transfers and transport-applied
            // attributes return VI_ERROR_INV_OBJECT.
            lock_->releaseAll(handle_);
            std::lock_guard io(ioMutex_);
            transport_.reset();
            return ViStatus{VI_SUCCESS};
        },
        [] { return std::string(); });
}

}  // namespace visa_impl
