// The attributes a session has, one table row each: type, the interfaces
// that have it, whether it can be set, its accepted values and default, and
// whether the backend realises it (termios, socket options).
#ifndef QARNEL_VISA_ATTRIBUTES_H
#define QARNEL_VISA_ATTRIBUTES_H

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "resource_name.h"
#include "visa.h"
#include "visa_qarnel.h"

namespace visa_impl {

enum class AttrType { Boolean, UInt8, UInt16, UInt32, Address, Session, Text };

struct AttributeRule {
    ViAttr id;
    AttrType type;
    unsigned interfaces;  // bit set of interfaceBit()
    bool writable;
    bool appliedByTransport;
    ViAttrState minimum;
    ViAttrState maximum;
    // For small enumerations: bit v set when value v is supported. 0: the
    // range above decides alone.
    std::uint32_t supportedValues;
    ViAttrState initial;
};

unsigned interfaceBit(Interface interface);

const AttributeRule *findAttribute(ViAttr id);

std::span<const AttributeRule> allAttributes();

// VI_SUCCESS, or VI_ERROR_NSUP_ATTR_STATE when the value is outside the row.
ViStatus checkValue(const AttributeRule &rule, ViAttrState value);

// One session's values, numbers and texts alike.
class AttributeValues {
public:
    explicit AttributeValues(Interface interface);

    bool has(ViAttr id) const { return numbers_.count(id) != 0 || texts_.count(id) != 0; }
    ViAttrState number(ViAttr id) const { return numbers_.at(id); }
    void setNumber(ViAttr id, ViAttrState value) { numbers_[id] = value; }
    void setText(ViAttr id, std::string text) { texts_[id] = std::move(text); }

    // Stores the value into the caller's variable with the width of its type
    // (texts: at most VI_FIND_BUFLEN characters with the NUL).
    void copyOut(const AttributeRule &rule, ViAttrState value, void *destination) const;

private:
    std::map<ViAttr, ViAttrState> numbers_;
    std::map<ViAttr, std::string> texts_;
};

}  // namespace visa_impl

#endif
