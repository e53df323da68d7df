// Whether a display can be opened, found out without letting Qt abort the
// program when it cannot.
#ifndef QARNEL_UI_DISPLAY_PROBE_H
#define QARNEL_UI_DISPLAY_PROBE_H

namespace ui_runtime {

// `argv` ends with a null pointer; a "-platform name" in it counts, as Qt
// honours it. Platforms that need no display are taken at once; for the
// others a child process tries to open the display.
bool displayAvailable(int argc, char **argv);

}  // namespace ui_runtime

#endif
