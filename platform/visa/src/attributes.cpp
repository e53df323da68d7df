/*
 * Defines the fixed table of session attributes and the per-session store built from it.
 * findAttribute finds an id's row, checkValue tests a value against that row's range and mask, and
 * AttributeValues keeps one session's current values. A store is built for one interface and holds
 * only the rows that name it: numbers start at the row's initial value and texts start empty.
 * copyOut hands a value back at the width its row's type names.
 */
#include "attributes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace visa_impl {
namespace {

// Each interface has its own bit, so a row's interfaces field can name several with |. kAll is
// 1|2|4|8 = 15, which puts a row on every session.
constexpr unsigned kGpib = 1, kSerial = 2, kTcp = 4, kVxi11 = 8, kAll = kGpib | kSerial | kTcp | kVxi11;
// All bits are set, making this the largest ViAttrState, so a row whose maximum is kAny has no
// upper bound in checkValue.
constexpr ViAttrState kAny = ~ViAttrState{0};
// This library's version for VI_ATTR_RSRC_IMPL_VERSION, as VISA encodes it:
// major in bits 20 and up, minor in 8 to 19, sub-minor in 0 to 7 (1.0.0).
constexpr ViAttrState kImplementationVersion = 0x00100000;
// Builds a supportedValues mask with bit v set for each v, so every v must be below 32. For
// example, bits({VI_PROT_NORMAL, VI_PROT_4882_STRS}) is 1<<1 | 1<<4 = 18.
constexpr std::uint32_t bits(std::initializer_list<unsigned> values) {
    std::uint32_t mask = 0;
    for (unsigned v : values) mask |= 1u << v;
    return mask;
}

using T = AttrType;
// Read-only rows with initial 0 are filled in when the session opens.
constexpr std::array kAttributes = {
    //            id                          type        where    set    backend  min  max     supported values initial
    AttributeRule{VI_ATTR_TMO_VALUE, T::UInt32, kAll, true, false, 0, kAny, 0, 2000},
    AttributeRule{VI_ATTR_USER_DATA, T::Address, kAll, true, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_MAX_QUEUE_LENGTH, T::UInt32, kAll, true, false, 1, kAny, 0, 50},
    AttributeRule{VI_ATTR_SEND_END_EN, T::Boolean, kAll, true, false, 0, 1, 0, VI_TRUE},
    AttributeRule{VI_ATTR_TERMCHAR, T::UInt8, kAll, true, false, 0, 0xFF, 0, '\n'},
    AttributeRule{VI_ATTR_TERMCHAR_EN, T::Boolean, kAll, true, false, 0, 1, 0, VI_FALSE},
    AttributeRule{VI_ATTR_DMA_ALLOW_EN, T::Boolean, kAll, true, false, 0, 1, 0, VI_FALSE},
    AttributeRule{VI_ATTR_FILE_APPEND_EN, T::Boolean, kAll, true, false, 0, 1, 0, VI_FALSE},
    AttributeRule{VI_ATTR_RSRC_LOCK_STATE, T::UInt32, kAll, false, false, 0, kAny, 0, VI_NO_LOCK},
    AttributeRule{VI_ATTR_RM_SESSION, T::Session, kAll, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_INTF_TYPE, T::UInt16, kAll, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_INTF_NUM, T::UInt16, kAll, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_RSRC_NAME, T::Text, kAll, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_RSRC_CLASS, T::Text, kAll, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_RSRC_MANF_NAME, T::Text, kAll, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_RSRC_SPEC_VERSION, T::UInt32, kAll, false, false, 0, kAny, 0, VI_SPEC_VERSION},
    AttributeRule{VI_ATTR_RSRC_IMPL_VERSION, T::UInt32, kAll, false, false, 0, kAny, 0, kImplementationVersion},
    AttributeRule{VI_ATTR_IO_PROT, T::UInt16, kAll, true, false, 1, 4, bits({VI_PROT_NORMAL, VI_PROT_4882_STRS}),
                  VI_PROT_NORMAL},
    AttributeRule{VI_ATTR_ASRL_AVAIL_NUM, T::UInt32, kSerial, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_ASRL_BAUD, T::UInt32, kSerial, true, true, 1, kAny, 0, 9600},
    AttributeRule{VI_ATTR_ASRL_DATA_BITS, T::UInt16, kSerial, true, true, 5, 8, 0, 8},
    AttributeRule{VI_ATTR_ASRL_PARITY, T::UInt16, kSerial, true, true, 0, 4, 0, VI_ASRL_PAR_NONE},
    AttributeRule{VI_ATTR_ASRL_STOP_BITS, T::UInt16, kSerial, true, true, 10, 20,
                  bits({VI_ASRL_STOP_ONE, VI_ASRL_STOP_TWO}), VI_ASRL_STOP_ONE},
    AttributeRule{VI_ATTR_ASRL_FLOW_CNTRL, T::UInt16, kSerial, true, true, 0, 3, 0, VI_ASRL_FLOW_NONE},
    AttributeRule{VI_ATTR_ASRL_END_IN, T::UInt16, kSerial, true, false, 0, 3,
                  bits({VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR}), VI_ASRL_END_TERMCHAR},
    AttributeRule{VI_ATTR_ASRL_END_OUT, T::UInt16, kSerial, true, false, 0, 3,
                  bits({VI_ASRL_END_NONE, VI_ASRL_END_TERMCHAR}), VI_ASRL_END_NONE},
    AttributeRule{VI_ATTR_GPIB_PRIMARY_ADDR, T::UInt16, kGpib, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_GPIB_SECONDARY_ADDR, T::UInt16, kGpib, false, false, 0, kAny, 0, VI_NO_SEC_ADDR},
    AttributeRule{VI_ATTR_TCPIP_ADDR, T::Text, kTcp | kVxi11, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_TCPIP_DEVICE_NAME, T::Text, kVxi11, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_QARNEL_DEVICE_LOCK_EN, T::Boolean, kVxi11, true, false, 0, 1, 0, VI_TRUE},
    AttributeRule{VI_ATTR_TCPIP_PORT, T::UInt16, kTcp, false, false, 0, kAny, 0, 0},
    AttributeRule{VI_ATTR_TCPIP_NODELAY, T::Boolean, kTcp, true, true, 0, 1, 0, VI_TRUE},
    AttributeRule{VI_ATTR_TCPIP_KEEPALIVE, T::Boolean, kTcp, true, true, 0, 1, 0, VI_FALSE},
};

}  // namespace

// Maps an Interface to its bit in the rows' interfaces field. A value outside the enum gives 0,
// which matches no row, so a store built for it holds nothing.
unsigned interfaceBit(Interface interface) {
    switch (interface) {
    case Interface::Gpib:
        return kGpib;
    case Interface::Serial:
        return kSerial;
    case Interface::TcpSocket:
        return kTcp;
    case Interface::Vxi11:
        return kVxi11;
    }
    return 0;
}

// Searches the table linearly and returns nullptr for an id with no row. The rows live in a static
// array, so the pointer stays valid for the whole program.
const AttributeRule *findAttribute(ViAttr id) {
    const auto row =
        std::find_if(kAttributes.begin(), kAttributes.end(), [id](const AttributeRule &rule) { return rule.id == id; });
    return row == kAttributes.end() ? nullptr : &*row;
}

// Returns the whole table in declaration order.
std::span<const AttributeRule> allAttributes() { return kAttributes; }

// The range is tested first, then the mask. For VI_ATTR_ASRL_STOP_BITS (range 10 to 20, mask bits
// 10 and 20), 15 passes the range but bit 15 is clear, so it is refused, while 20 passes both.
// Neither writability nor the session's interface is looked at here.
ViStatus checkValue(const AttributeRule &rule, ViAttrState value) {
    if (value < rule.minimum || value > rule.maximum) return VI_ERROR_NSUP_ATTR_STATE;
    // A mask covers only values 0 to 31, and shifting 1u by 32 or more is undefined, so a larger
    // value is refused before the shift.
    if (rule.supportedValues != 0 && (value >= 32 || (rule.supportedValues & (1u << value)) == 0))
        return VI_ERROR_NSUP_ATTR_STATE;
    return VI_SUCCESS;
}

// Only this interface's rows are copied in, so has() then tells which attributes the session
// offers. For example, a serial session gets the VI_ATTR_ASRL_ rows and the common ones, but not
// VI_ATTR_TCPIP_PORT.
AttributeValues::AttributeValues(Interface interface) {
    for (const auto &rule : kAttributes) {
        if ((rule.interfaces & interfaceBit(interface)) == 0) continue;
        if (rule.type == AttrType::Text)
            texts_[rule.id] = "";
        else
            numbers_[rule.id] = rule.initial;
    }
}

// For Text rows `value` is unused: the string comes from texts_, and at() throws std::out_of_range
// when the id has no text. Other types are narrowed to their width, so the caller's variable must
// match the row's type.
void AttributeValues::copyOut(const AttributeRule &rule, ViAttrState value, void *destination) const {
    switch (rule.type) {
    case AttrType::Boolean:
        *static_cast<ViBoolean *>(destination) = static_cast<ViBoolean>(value);
        break;
    case AttrType::UInt8:
        *static_cast<ViUInt8 *>(destination) = static_cast<ViUInt8>(value);
        break;
    case AttrType::UInt16:
        *static_cast<ViUInt16 *>(destination) = static_cast<ViUInt16>(value);
        break;
    case AttrType::UInt32:
        *static_cast<ViUInt32 *>(destination) = static_cast<ViUInt32>(value);
        break;
    case AttrType::Session:
        *static_cast<ViSession *>(destination) = static_cast<ViSession>(value);
        break;
    case AttrType::Address:
        *static_cast<ViAddr *>(destination) = reinterpret_cast<ViAddr>(value);
        break;
    case AttrType::Text: {
        const std::string &text = texts_.at(rule.id);
        // The text is cut at VI_FIND_BUFLEN - 1 = 255 characters to leave room for the NUL, so a
        // 300-character name comes back as its first 255.
        const std::size_t length = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
        std::memcpy(destination, text.data(), length);
        static_cast<char *>(destination)[length] = '\0';
        break;
    }
    }
}

}  // namespace visa_impl
