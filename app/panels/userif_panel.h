// Control ids of the interface popup, "UserIF.uir".
#ifndef QARNEL_USERIF_PANEL_H
#define QARNEL_USERIF_PANEL_H

constexpr int USERIF_INTERFACE = 2;  // selector: 0 none, 1 GPIB, 2 serial, 3 LAN
constexpr int USERIF_GPIB_ADDR = 3;
constexpr int USERIF_TCP_PORT = 4;
constexpr int USERIF_COM_PORT = 5;
constexpr int USERIF_OK = 6;
constexpr int USERIF_TCP_HOST = 7;  // its first line is the host
// Hidden at start-up and not used afterwards.
constexpr int USERIF_SPARE_8 = 8;
constexpr int USERIF_SPARE_9 = 9;

// The file, and every control the program uses on it: a file lacking one
// is refused when loaded.
constexpr char USERIF_PANEL_FILE[] = "UserIF.uir";
constexpr int USERIF_CONTROLS[] = {USERIF_INTERFACE, USERIF_GPIB_ADDR, USERIF_TCP_PORT, USERIF_COM_PORT,
                                   USERIF_OK,        USERIF_TCP_HOST,  USERIF_SPARE_8,  USERIF_SPARE_9};

#endif
