#pragma once
// The driver TCommObject uses by default: at each Open it picks, from the
// device the port number resolves to, the network driver for a network port
// URL (serial/NetDriver.h) and the platform's own driver for everything
// else, and passes every call to it.

#include <memory>

#include "serial/CommDriver.h"

std::unique_ptr<TCommDriver> NewDeviceCommDriver();
