// The POSIX side of receiving UDP datagrams.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "stop_request.h"
#include "udp_receiver.h"

namespace quorix {
namespace {

class PosixUdpReceiver : public UdpReceiver {
  public:
    explicit PosixUdpReceiver(int socket) : socket_(socket) {}
    ~PosixUdpReceiver() override { ::close(socket_); }

    long Receive(std::span<char> buffer, int timeoutMs) override {
        pollfd wanted{socket_, POLLIN, 0};
        const int ready = ::poll(&wanted, 1, timeoutMs);
        if (ready <= 0 || StopRequested()) {
            return ready < 0 && errno != EINTR ? -1 : 0;
        }
        const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), MSG_TRUNC);
        return got < 0 ? (errno == EINTR ? 0 : -1) : static_cast<long>(got);
    }

  private:
    int socket_;
};

}  // namespace

std::unique_ptr<UdpReceiver> UdpReceiver::Open(const std::string& where, std::string& error) {
    const std::size_t colon = where.rfind(':');
    const std::string address = colon == std::string::npos ? "0.0.0.0" : where.substr(0, colon);
    const std::string port = colon == std::string::npos ? where : where.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(number));
    if (port.empty() || *end != '\0' || number < 1 || number > 65535) {
        error = "'" + port + "' is not a port (1 to 65535)";
        return nullptr;
    }
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        error = "'" + address + "' is not an IPv4 address";
        return nullptr;
    }
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Room for seconds of audio: a receiver sends in bursts, and decoding pauses now and then.
    constexpr int kReceiveBufferBytes = 4 << 20;
    if (socket >= 0) {
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes,
                     sizeof kReceiveBufferBytes);
    }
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
