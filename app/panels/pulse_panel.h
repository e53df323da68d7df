// Control ids of the pulse popup, "Pulse.uir".
#ifndef QARNEL_PULSE_PANEL_H
#define QARNEL_PULSE_PANEL_H

constexpr int PULSE_LEVEL1 = 2;
constexpr int PULSE_LEVEL2 = 3;
constexpr int PULSE_TIME = 4;
constexpr int PULSE_START = 5;
constexpr int PULSE_QUIT = 6;
constexpr int PULSE_TIMER = 7;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char PULSE_PANEL_FILE[] = "Pulse.uir";
constexpr int PULSE_CONTROLS[] = {PULSE_LEVEL1, PULSE_LEVEL2, PULSE_TIME, PULSE_START, PULSE_QUIT, PULSE_TIMER};

#endif
