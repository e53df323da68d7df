// The clients whose query round trips are compared: each opens one
// resource, asks the same query again and again, and closes. All of them
// put the same bytes on the wire.
#ifndef QARNEL_BENCH_CLIENTS_H
#define QARNEL_BENCH_CLIENTS_H

#include <memory>
#include <string>

// "TCPIP::host::port::SOCKET" or "ASRL<device path>::INSTR".
struct Resource {
    bool isSocket = false;
    std::string host;
    int port = 0;
    std::string devicePath;
    std::string name;
};
bool parseResource(const std::string &name, Resource &resource);

// The raw client's own connection: a TCP socket without Nagle's delay, or
// the terminal in raw mode; -1 with `problem` set when it cannot open.
int connectSocket(const Resource &resource, std::string &problem);
int openTerminal(const Resource &resource, std::string &problem);

// The query and the bytes that end it on the wire, per interface: the
// driver's own ("\r\n" on a LAN socket, CR from the serial settings).
inline const char *const kQuery = "MEASURE1:VOLTAGE?";

class QueryClient {
public:
    virtual ~QueryClient() = default;
    // One query and its whole reply; false when either fails.
    virtual bool query() = 0;
};

// "raw", "visa" or "driver"; null with `problem` set when it cannot open.
std::unique_ptr<QueryClient> openClient(const std::string &kind, const Resource &resource, std::string &problem);

#endif
