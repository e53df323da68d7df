// Control ids of the current-ramp popup, "CurrRamp.uir".
#ifndef QARNEL_CURRRAMP_PANEL_H
#define QARNEL_CURRRAMP_PANEL_H

constexpr int CURRRAMP_CURR = 2;
constexpr int CURRRAMP_TIME = 3;
constexpr int CURRRAMP_TRIG = 4;
constexpr int CURRRAMP_OK = 5;
constexpr int CURRRAMP_CANCEL = 6;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char CURRRAMP_PANEL_FILE[] = "CurrRamp.uir";
constexpr int CURRRAMP_CONTROLS[] = {CURRRAMP_CURR, CURRRAMP_TIME, CURRRAMP_TRIG, CURRRAMP_OK, CURRRAMP_CANCEL};

#endif
