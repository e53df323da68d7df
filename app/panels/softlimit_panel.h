// Control ids of the soft-limit popup, "Softlimit.uir".
#ifndef QARNEL_SOFTLIMIT_PANEL_H
#define QARNEL_SOFTLIMIT_PANEL_H

constexpr int SOFT_VOLT = 2;
constexpr int SOFT_CURR = 3;
constexpr int SOFT_OK = 4;
constexpr int SOFT_CANCEL = 5;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char SOFT_PANEL_FILE[] = "Softlimit.uir";
constexpr int SOFT_CONTROLS[] = {SOFT_VOLT, SOFT_CURR, SOFT_OK, SOFT_CANCEL};

#endif
