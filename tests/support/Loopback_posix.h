#pragma once
// A TCP listener of the test's own on 127.0.0.1, at a port the system picks.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// Listens on 127.0.0.1 (a backlog of one); the socket, its port in `port`.
// `receiveBuffer`, when not 0, is the socket's receive buffer, set before it
// listens. -1 when any step failed.
inline int ListenOnLoopback(uint16_t& port, int receiveBuffer = 0)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if ((receiveBuffer != 0 && setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0)
        || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0
        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}
