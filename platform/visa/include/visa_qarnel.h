/* Attributes of this VISA library of its own, beside VISA's (visa.h). */
#ifndef QARNEL_VISA_QARNEL_H
#define QARNEL_VISA_QARNEL_H

#include "visa.h"

/* Whether viLock on a session whose instrument keeps a lock of its own
   (VXI-11) takes that lock too, against other programs (VI_TRUE, the
   default), or is this program's alone (ViBoolean). */
#define VI_ATTR_QARNEL_DEVICE_LOCK_EN 0x3FFFC0A1UL

#endif
