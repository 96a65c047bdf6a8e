#pragma once

#include <memory>
#include <span>
#include <string>

namespace quorix {

// Datagrams arriving on a UDP port, as SDR receivers stream their audio.
class UdpReceiver {
  public:
    virtual ~UdpReceiver() = default;

    // Binds "[ADDRESS:]PORT" (every address when none is named); empty, with the reason in
    // plain words, when it cannot (a port in use, an address not of this machine).
    static std::unique_ptr<UdpReceiver> Open(const std::string& where, std::string& error);

    // The next datagram into `buffer`: its size; 0 when none came within `timeoutMs` or a stop
    // was requested; -1 on an error.
    virtual long Receive(std::span<char> buffer, int timeoutMs) = 0;
};

}  // namespace quorix
