// The gateway's VXI-11 service as the program runs it: the link table, the
// core and abort channels, and how clients find them (the system's rpcbind,
// or a port mapper of its own); with --off-when-holder-lost, the chain's
// units are found first so a lost lock holder's outputs can be switched off.
#ifndef KORVATEP_GATEWAY_VXI11_SERVICE_H
#define KORVATEP_GATEWAY_VXI11_SERVICE_H

#include <memory>
#include <string>
#include <vector>

#include "event_log.h"
#include "gateway_core.h"
#include "gateway_options.h"
#include "vxi11_links.h"
#include "vxi11_port_mapper.h"
#include "vxi11_server.h"

namespace gateway {

class Vxi11Service {
public:
    Vxi11Service(Core &core, EventLog &log, const Options &options);
    ~Vxi11Service();  // stops serving, then ends every link

    // Serves, the chain being up; adds the lines that tell where to
    // `announcements`. False with the reason when it cannot.
    bool start(std::vector<std::string> &announcements, std::string &why);

private:
    void holderLost(const Vxi11Link &link);

    Core &core_;
    EventLog &log_;
    const Options &options_;
    std::vector<int> units_;  // switched off when a lock holder is lost
    Vxi11Links links_;
    std::unique_ptr<Vxi11Server> server_;
    std::unique_ptr<RpcbindRegistration> registration_;
    std::unique_ptr<Vxi11PortMapper> portMapper_;
};

}  // namespace gateway

#endif
