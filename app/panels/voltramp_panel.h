// Control ids of the voltage-ramp popup, "VoltRamp.uir".
#ifndef QARNEL_VOLTRAMP_PANEL_H
#define QARNEL_VOLTRAMP_PANEL_H

constexpr int VOLTRAMP_VOLT = 2;
constexpr int VOLTRAMP_TIME = 3;
constexpr int VOLTRAMP_TRIG = 4;
constexpr int VOLTRAMP_OK = 5;
constexpr int VOLTRAMP_CANCEL = 6;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char VOLTRAMP_PANEL_FILE[] = "VoltRamp.uir";
constexpr int VOLTRAMP_CONTROLS[] = {VOLTRAMP_VOLT, VOLTRAMP_TIME, VOLTRAMP_TRIG, VOLTRAMP_OK, VOLTRAMP_CANCEL};

#endif
