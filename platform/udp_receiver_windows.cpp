// The command line with live UDP input is built for Linux only.
#include "udp_receiver.h"

namespace quorix {

std::optional<UdpEndpoint> ParseUdpEndpoint(const std::string&, std::string& error) {
    error = "UDP input is not built on Windows";
    return std::nullopt;
}

std::unique_ptr<UdpReceiver> UdpReceiver::Open(const UdpEndpoint&, std::string& error) {
    error = "UDP input is not built on Windows";
    return nullptr;
}

}  // namespace quorix
