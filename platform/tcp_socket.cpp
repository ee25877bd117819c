// The POSIX socket calls behind the debugger stub's connection.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits until the socket is readable; false on a timeout. An interrupted wait counts as a
// timeout: the caller looks again.
bool WaitReadable(int32_t fd, int32_t timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

int32_t TcpListen(uint16_t port, uint16_t* boundPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another address
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(fd);
    return -1;
  }
  if (boundPort) *boundPort = ntohs(a.sin_port);
  return fd;
}

int32_t TcpAccept(int32_t listener, int32_t timeoutMs) {
  if (listener < 0 || !WaitReadable(listener, timeoutMs)) return -1;
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // Packets are small and answered one by one: send each at once.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

int32_t TcpReceive(int32_t connection, uint8_t* buffer, size_t capacity, int32_t timeoutMs) {
  if (connection < 0) return -1;
  if (!WaitReadable(connection, timeoutMs)) return 0;
  const ssize_t got = ::recv(connection, buffer, capacity, 0);
  if (got > 0) return static_cast<int32_t>(got);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return -1;
}

bool TcpSend(int32_t connection, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = ::send(connection, p, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

void TcpClose(int32_t socket) {
  if (socket >= 0) ::close(socket);
}
