// The range-check utilities of the driver's interface: VI_TRUE when a value
// lies outside its bounds (bounds included in the range).
#include "KORVATEP.h"

#include <cmath>

namespace {
// Bounds are inclusive: a value equal to minimum or maximum is inside and gives VI_FALSE. With
// minimum 0 and maximum 10, the value 10 gives VI_FALSE and 11 gives VI_TRUE.
template <typename T>
ViBoolean outside(T value, T minimum, T maximum) {
    return (value < minimum || value > maximum) ? VI_TRUE : VI_FALSE;
}

// NaN compares false against both bounds, so outside alone would accept it; the explicit test
// makes any NaN invalid.
template <typename T>
ViBoolean outsideOrNaN(T value, T minimum, T maximum) {
    return std::isnan(value) ? VI_TRUE : outside(value, minimum, maximum);
}
}  // namespace

extern "C" {

// Only VI_FALSE and VI_TRUE are accepted; any other stored value, such as 2, is reported as
// invalid.
ViBoolean KORVATEP_invalidViBooleanRange(ViBoolean value) { return outside<ViBoolean>(value, VI_FALSE, VI_TRUE); }
ViBoolean KORVATEP_invalidViInt16Range(ViInt16 value, ViInt16 minimum, ViInt16 maximum) {
    return outside(value, minimum, maximum);
}
ViBoolean KORVATEP_invalidViInt32Range(ViInt32 value, ViInt32 minimum, ViInt32 maximum) {
    return outside(value, minimum, maximum);
}
ViBoolean KORVATEP_invalidViUInt8Range(ViUInt8 value, ViUInt8 minimum, ViUInt8 maximum) {
    return outside(value, minimum, maximum);
}
ViBoolean KORVATEP_invalidViUInt16Range(ViUInt16 value, ViUInt16 minimum, ViUInt16 maximum) {
    return outside(value, minimum, maximum);
}
ViBoolean KORVATEP_invalidViUInt32Range(ViUInt32 value, ViUInt32 minimum, ViUInt32 maximum) {
    return outside(value, minimum, maximum);
}
ViBoolean KORVATEP_invalidViReal32Range(ViReal32 value, ViReal32 minimum, ViReal32 maximum) {
    return outsideOrNaN(value, minimum, maximum);
}
ViBoolean KORVATEP_invalidViReal64Range(ViReal64 value, ViReal64 minimum, ViReal64 maximum) {
    return outsideOrNaN(value, minimum, maximum);
}

}  // extern "C"
