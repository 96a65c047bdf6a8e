#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quorix {

// Where datagrams are received: "[ADDRESS:]PORT" as it was given, read.
struct UdpEndpoint {
    std::string text;
    std::string address;  // IPv4; empty for every address of this machine
    int port = 0;
};

// Reads "[ADDRESS:]PORT"; empty, with the reason in plain words, when it names no IPv4
// address and port (IPv6 is not taken).
std::optional<UdpEndpoint> ParseUdpEndpoint(const std::string& where, std::string& error);

// Datagrams arriving on a UDP port, as SDR receivers stream their audio.
class UdpReceiver {
  public:
    virtual ~UdpReceiver() = default;

    // Binds the endpoint; empty, with the reason in plain words, when it cannot (a port in
    // use, an address not of this machine).
    static std::unique_ptr<UdpReceiver> Open(const UdpEndpoint& where, std::string& error);

    // The next datagram into `buffer`: its size, with its sender as "ADDRESS:PORT"; 0 when
    // none came within `timeoutMs` or a stop was requested; -1 on an error.
    virtual long Receive(std::span<char> buffer, int timeoutMs, std::string& sender) = 0;
};

}  // namespace quorix
