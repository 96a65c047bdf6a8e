// The POSIX side of receiving UDP datagrams.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "stop_request.h"
#include "udp_receiver.h"

namespace quorix {
namespace {

// Owns one bound IPv4 datagram socket and closes it when destroyed; Receive waits with poll up to
// the timeout, then reads a single datagram.
class PosixUdpReceiver : public UdpReceiver {
  public:
    explicit PosixUdpReceiver(int socket) : socket_(socket) {}
    ~PosixUdpReceiver() override { ::close(socket_); }

    long Receive(std::span<char> buffer, int timeoutMs, std::string& sender) override {
        // Example: with a 500 ms timeout and no datagram, poll gives 0 and the result is 0; a
        // signal gives -1 with EINTR, also 0, so the caller can check its stop request; any other
        // poll error gives -1.
        pollfd wanted{socket_, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, timeoutMs);
        // Even a ready socket is left unread once a stop is requested.
        if (ready <= 0 || StopRequested()) {
            return ready < 0 && errno != EINTR ? -1 : 0;
        }
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // On Linux, MSG_TRUNC makes recvfrom return the datagram's full length even when the
        // buffer held less, so a result above buffer.size() means the rest was dropped.
        const ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) {
            return errno == EINTR ? 0 : -1;
        }
        char address[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        sender = std::string(address) + ":" + std::to_string(ntohs(from.sin_port));
        return static_cast<long>(got);
    }

  private:
    int socket_;
};

}  // namespace

std::optional<UdpEndpoint> ParseUdpEndpoint(const std::string& where, std::string& error) {
    if (where.starts_with('[') || std::count(where.begin(), where.end(), ':') > 1) {
        error = "IPv6 is not supported: give an IPv4 address, as 127.0.0.1:7355, or only a port";
        return std::nullopt;
    }
    UdpEndpoint endpoint;
    endpoint.text = where;
    const std::size_t colon = where.rfind(':');
    const std::string port = colon == std::string::npos ? where : where.substr(colon + 1);
    endpoint.address = colon == std::string::npos ? "" : where.substr(0, colon);
    const char* end = port.data() + port.size();
    const auto [stop, failure] = std::from_chars(port.data(), end, endpoint.port);
    // from_chars must consume the whole port text: "73a" stops early, "70000" is out of range, and
    // "" and "0" fail too.
    if (port.empty() || failure != std::errc() || stop != end || endpoint.port < 1 ||
        endpoint.port > 65535) {
        error = "'" + port + "' is not a port (1 to 65535)";
        return std::nullopt;
    }
    in_addr address{};
    // The address is checked here so that Open can convert it again without checking.
    if (!endpoint.address.empty() &&
        ::inet_pton(AF_INET, endpoint.address.c_str(), &address) != 1) {
        error = "'" + endpoint.address + "' is not an IPv4 address";
        return std::nullopt;
    }
    return endpoint;
}

std::unique_ptr<UdpReceiver> UdpReceiver::Open(const UdpEndpoint& where, std::string& error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(where.port));
    // Every local address unless one is given; a given address replaces it, already checked by
    // ParseUdpEndpoint.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!where.address.empty()) {
        ::inet_pton(AF_INET, where.address.c_str(), &local.sin_addr);
    }
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Room for seconds of audio: a receiver sends in bursts, and decoding pauses now and then.
    constexpr int kReceiveBufferBytes = 4 << 20;
    if (socket >= 0) {
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes,
                     sizeof kReceiveBufferBytes);
    }
    // A failed socket or bind gives errno's text, as "Address already in use", and closes the
    // socket if one was made.
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = std::strerror(errno);
        if (socket >= 0) {
            ::close(socket);
        }
        return nullptr;
    }
    return std::make_unique<PosixUdpReceiver>(socket);
}

}  // namespace quorix
