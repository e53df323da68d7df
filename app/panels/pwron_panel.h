// Control ids of the power-on popup, "PowerON.uir".
#ifndef QARNEL_PWRON_PANEL_H
#define QARNEL_PWRON_PANEL_H

constexpr int PWRON_VOLT = 2;
constexpr int PWRON_CURR = 3;
constexpr int PWRON_OVP = 4;
constexpr int PWRON_OK = 5;
constexpr int PWRON_CANCEL = 6;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char PWRON_PANEL_FILE[] = "PowerON.uir";
constexpr int PWRON_CONTROLS[] = {PWRON_VOLT, PWRON_CURR, PWRON_OVP, PWRON_OK, PWRON_CANCEL};

#endif
