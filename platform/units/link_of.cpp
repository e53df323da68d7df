/*
 * Maps a driver status to the link state it implies about the instrument.
 */
#include "link_of.h"

#include "KORVATEP.h"

namespace korvatep::units {

LinkState linkOf(ViStatus status) {
    switch (status) {
    // For these statuses the instrument did reply, even though the reply was unusable.
    case VI_ERROR_INV_RESPONSE:
    case KORVATEP_ERROR_INTERPRETING_RESPONSE:
    case KORVATEP_ERROR_NOT_A_NUMBER:
    case VI_ERROR_FAIL_ID_QUERY:
        return LinkState::Ok;
    case VI_ERROR_TMO:
        return LinkState::Timeout;
    default:
        return status >= 0 ? LinkState::Ok : LinkState::Lost;
    }
}

}  // namespace korvatep::units
