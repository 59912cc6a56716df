#pragma once
// Serial ports on other machines behind the same driver interface as a
// local port (serial/CommDriver.h): the port object, the recorder and
// playback do not know which transport they use.
//
// A device that is a network port URL (serial/NetDevice.h) is opened with a
// TCP connection: rfc2217:// speaks telnet with the COM-PORT-OPTION, so the
// line settings, purges and modem lines reach the server's port; tcp://
// carries the raw bytes only. A reader thread moves what arrives into the
// driver's own input queue (serial/InputQueue.h: ten seconds of the line,
// at least 1 MiB), each chunk with the time the socket read took it. When
// the queue is full the thread stops reading and TCP holds the server.
// The connection closing or breaking (reset, keepalive finding the peer
// dead) is the device gone, once every byte received before it was read.

#include <memory>
#include <string>

#include "serial/CommDriver.h"
#include "serial/NetDevice.h"

// How long a connection may take to be made, and how long the server may
// take to answer the line settings (all of them together).
constexpr int kNetConnectTimeoutMs = 5000;
constexpr int kNetSettingsTimeoutMs = 2000;

// The driver for network ports.
std::unique_ptr<TCommDriver> NewNetCommDriver();

// Asks the network port `device` for a connection and closes it again at
// once: what the Devices dialog's check does. Notes the result as the
// device's state (NetDeviceState) and returns it. Takes at most
// `timeoutMs`, the host name's lookup included.
TNetState CheckNetDevice(const std::string& device, int timeoutMs = kNetConnectTimeoutMs);
