// korvatep-gateway for a test, in front of a resource (the simulator), with
// its VXI-11 service and its port mapper on free loopback ports; stopped
// when the object goes.
#ifndef QARNEL_GATEWAY_PROCESS_H
#define QARNEL_GATEWAY_PROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

class GatewayProcess {
public:
    explicit GatewayProcess(const std::string &resource, std::vector<std::string> extraArgs = {});
    ~GatewayProcess();  // SIGTERM, then SIGKILL if it has not ended within 3 s
    GatewayProcess(const GatewayProcess &) = delete;
    GatewayProcess &operator=(const GatewayProcess &) = delete;

    // Serving: its VXI-11 service and port mapper are up.
    bool started() const { return child_.running() && portMapperPort_ > 0; }
    // Where its port mapper answers (visa_seam::routeVxi11PortMapper).
    std::uint16_t portMapperPort() const { return portMapperPort_; }

private:
    ChildProcess child_;
    std::uint16_t portMapperPort_ = 0;
};

#endif
