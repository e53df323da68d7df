/*
 * Holds one process-wide handler pointer in an atomic, so MessagePopup forwards to whichever
 * handler was installed last, on any thread, and otherwise prints "title: message" on standard
 * error.
 */
#include "uimessage.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<MessagePopupHandler> installedHandler{nullptr};

int writeToStandardError(const char *title, const char *message) {
    // A null title or message prints as empty text, and the flush shows the line at once.
    std::fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");
    std::fflush(stderr);
    return 0;
}
}  // namespace

extern "C" int MessagePopup(const char *title, const char *message) {
    MessagePopupHandler handler = installedHandler.load();
    return handler ? handler(title, message) : writeToStandardError(title, message);
}

extern "C" void SetMessagePopupHandler(MessagePopupHandler handler) { installedHandler.store(handler); }

extern "C" MessagePopupHandler GetMessagePopupHandler(void) { return installedHandler.load(); }
