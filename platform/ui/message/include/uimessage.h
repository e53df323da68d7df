// The message popup of the user-interface boundary, in a library of its own so
// that the instrument driver can report its start-up failures without linking
// the Qt runtime. Until a runtime installs its handler (and wherever no
// display is available) the title and text go to standard error.
#ifndef QARNEL_UIMESSAGE_H
#define QARNEL_UIMESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*MessagePopupHandler)(const char *title, const char *message);

// Shows a modal message with one OK button; returns 0.
int MessagePopup(const char *title, const char *message);

// Installs the handler MessagePopup forwards to; NULL restores standard error.
void SetMessagePopupHandler(MessagePopupHandler handler);

// The handler installed now (NULL: standard error), so that a program can
// wrap it: for example hold back messages made on a worker thread and show
// them on its user-interface thread.
MessagePopupHandler GetMessagePopupHandler(void);

#ifdef __cplusplus
}
#endif

#endif
