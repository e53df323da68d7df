// Small helpers for tests of the VISA library: a resource manager and a
// session that close themselves, and text-level read and write.
#ifndef QARNEL_TESTS_VISA_SESSION_H
#define QARNEL_TESTS_VISA_SESSION_H

#include <string>
#include <string_view>

#include "visa.h"

// Opens the default resource manager on construction and keeps the call's status for the caller to
// check. The destructor closes the handle only if one was obtained. The class cannot be copied, so
// each handle is closed exactly once, and closing it also closes sessions opened through it.
class ResourceManager {
public:
    ResourceManager() { status_ = viOpenDefaultRM(&handle_); }
    ~ResourceManager() {
        if (handle_ != VI_NULL) viClose(handle_);
    }
    ResourceManager(const ResourceManager &) = delete;
    ResourceManager &operator=(const ResourceManager &) = delete;

    ViSession handle() const { return handle_; }
    ViStatus status() const { return status_; }

private:
    ViSession handle_ = VI_NULL;
    ViStatus status_ = VI_SUCCESS;
};

// One session on `name`; closed (if it opened) when it goes out of scope.
class Session {
public:
    // Opens with the default access mode; on failure openStatus_ holds the reason and the handle
    // stays VI_NULL.
    Session(const ResourceManager &rm, const std::string &name, ViUInt32 openTimeoutMs = 0) {
        openStatus_ = viOpen(rm.handle(), name.c_str(), VI_NULL, openTimeoutMs, &handle_);
    }
    ~Session() { close(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    ViSession handle() const { return handle_; }
    ViStatus openStatus() const { return openStatus_; }
    // Can be called more than once: after the first call the handle is VI_NULL, and later calls
    // return VI_SUCCESS without touching the library.
    ViStatus close() {
        const ViStatus status = handle_ != VI_NULL ? viClose(handle_) : VI_SUCCESS;
        handle_ = VI_NULL;
        return status;
    }

    ViStatus set(ViAttr attribute, ViAttrState value) const { return viSetAttribute(handle_, attribute, value); }

    // The count of bytes written is discarded, so a short write shows only through the status.
    ViStatus write(std::string_view text) const {
        ViUInt32 count = 0;
        return viWrite(handle_, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count);
    }

    struct Reply {
        ViStatus status;
        std::string bytes;
    };
    // The buffer is cut to the bytes actually received, and those bytes are kept even when the
    // status is an error such as a time-out or a lost connection.
    Reply read(ViUInt32 count = 128) const {
        std::string buffer(count, '\0');
        ViUInt32 got = 0;
        const ViStatus status = viRead(handle_, reinterpret_cast<ViPBuf>(buffer.data()), count, &got);
        buffer.resize(got);
        return {status, buffer};
    }

private:
    ViSession handle_ = VI_NULL;
    ViStatus openStatus_ = VI_SUCCESS;
};

#endif
