// The error-queue message as a person reads it.
#ifndef QARNEL_STATUS_LINE_H
#define QARNEL_STATUS_LINE_H

#include <string>

// The driver hands an error-queue message over as the instrument sent it,
// after the number: the closing quote and the line end included, sometimes
// the opening quote too. Shown anywhere, it goes without them.
std::string errorQueueText(const char *message);

#endif
