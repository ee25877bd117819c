// TCP sockets for the debugger stub: one listening socket on the loopback address only, and
// the connection it accepts, with waits bounded in milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>

// Listens on 127.0.0.1:port (0 picks a free port); the port bound is stored in *boundPort.
// Returns the socket, or -1 when it cannot be had.
int32_t TcpListen(uint16_t port, uint16_t* boundPort);
// Waits up to timeoutMs (0: just a look, negative: without end) for a connection; -1 if none.
int32_t TcpAccept(int32_t listener, int32_t timeoutMs);
// Receives what has arrived, waiting up to timeoutMs for something: the byte count, 0 when
// nothing came in time, -1 when the peer has closed the connection or it failed.
int32_t TcpReceive(int32_t connection, uint8_t* buffer, size_t capacity, int32_t timeoutMs);
// Sends every byte; false when the connection is gone.
bool TcpSend(int32_t connection, const void* data, size_t size);
void TcpClose(int32_t socket);
