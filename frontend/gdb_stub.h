// The GDB remote serial protocol over one TCP connection on 127.0.0.1: the packet framing, the
// commands (registers, memory, breakpoints, watchpoints, run control forward and backward,
// the target description, monitor commands) and the session that waits for a client, serves
// it while the machine is stopped and looks for Ctrl-C while it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest packet accepted (payload bytes), as announced in qSupported.
constexpr size_t kGdbPacketSize = 0x1000;

// Called about every 10 ms while the machine is stopped or waits for a client: the window
// keeps drawing and answering. False when the program is to end (window closed, signal).
using GdbIdleFn = bool (*)();

// Opens the listening socket (port 0: any free one) and puts the session's frame in the run
// loop. The machine then waits, before its first instruction, for a client. False when the
// port cannot be had. The port is announced on standard error.
bool GdbSessionStart(uint16_t port, GdbIdleFn idle, bool window);
// The port listened on, 0 when no session is open.
uint16_t GdbSessionPort();
// The run loop's frame while a session is open.
int32_t GdbSessionFrame();
// The client ended the session (kill, a closed connection) or the host is to end.
bool GdbSessionEnded();
// The run is over: a client still attached hears that the program exited; the sockets close
// and the run loop gets its plain frame back.
void GdbSessionFinish();

// The monitor commands (qRcmd): the text to show, and what the machine should do next.
enum class GdbMonitorAction : uint8_t { None, Reset, RunFrame };
GdbMonitorAction GdbMonitorCommand(const std::string& command, std::string* text);
