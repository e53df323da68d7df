// The gateway's link to the chain through our VISA library: serial, GPIB or
// LAN socket, each with the line ends the chain's interface needs.
#ifndef KORVATEP_GATEWAY_VISA_LINK_H
#define KORVATEP_GATEWAY_VISA_LINK_H

#include <chrono>
#include <string>

#include "downstream_link.h"
#include "visa.h"

namespace gateway {

class VisaLink : public DownstreamLink {
public:
    // `timeout` bounds opening the link and its identity check.
    VisaLink(std::string resource, std::chrono::milliseconds timeout);
    ~VisaLink() override;
    VisaLink(const VisaLink &) = delete;
    VisaLink &operator=(const VisaLink &) = delete;

    bool open(std::string &why) override;
    void close() override;
    LinkResult exchange(std::string_view line, std::string *reply,
                        std::chrono::steady_clock::time_point deadline) override;
    std::string name() const override { return resource_; }

private:
    bool setTimeout(std::chrono::steady_clock::time_point deadline);
    LinkResult readLine(std::string &reply, std::chrono::steady_clock::time_point deadline);
    std::string statusText(ViStatus status) const;

    std::string resource_;
    std::chrono::milliseconds timeout_;
    ViSession resourceManager_ = VI_NULL;
    ViSession session_ = VI_NULL;
    std::string lineEnd_;  // what each written line ends with
    std::chrono::milliseconds timeoutInForce_{};  // the session's VISA time-out
};

}  // namespace gateway

#endif
