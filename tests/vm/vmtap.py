#!/usr/bin/env python3
"""wirescribe-cli tap on the guest's real drivers: a bridge between the
16550 (ttyS1, the device side) and the FTDI (ttyUSB0), both ways at once.

The harness (vmtest.py) owns both ports' host ends; this scenario sends a
different payload into each, waits until each has come out of the other
port, stops the tap with SIGINT and compares the guest's two stream files
and its timing file (version 2) with what was sent.

    vmtap.py --guest DIR tap-bridge
"""

import re
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import vmtest  # noqa: E402
from vmtest import BULK_SECONDS, Failed, Guest, check, expect_bytes, payload, port_node, wait_until  # noqa: E402

# Each way: enough to fill the kernel's and the tap's queues many times over,
# little enough for the emulated 16550 under load (about 12 s a MiB idle).
TAP_BYTES = 256 * 1024

CHUNK = re.compile(r"^([A-Za-z][A-Za-z0-9_-]{0,15}) (\d+) (\d+) (\d+)$")
SEGMENT_PORT = re.compile(r"\bstream=(\S+) port=(\S+)")


def check_timing(text, lengths, ports):
    """The timing file of a tap: version 2, a segment per stream naming its
    port, and each stream's chunks covering its file from 0 without gaps,
    with times that never go back. Returns the number of chunk lines."""
    lines = text.split("\n")
    check(lines[0] == "# wirescribe timing 2", "the timing file begins %r" % lines[0])
    reached = {name: 0 for name in lengths}
    seen_ports = {}
    last_micros = 0
    chunks = 0
    for number, line in enumerate(lines[1:], start=2):
        if not line or line.startswith("#"):
            continue
        if line.startswith("segment "):
            m = SEGMENT_PORT.search(line)
            check(m, "line %d: a segment without stream and port: %r" % (number, line))
            seen_ports.setdefault(m.group(1), m.group(2))
            continue
        m = CHUNK.match(line)
        check(m, "line %d is no chunk: %r" % (number, line))
        name, offset, length, micros = m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))
        check(name in reached, "line %d: stream %r is none of %s" % (number, name, sorted(reached)))
        check(name in seen_ports, "line %d: a chunk of %s before its segment" % (number, name))
        check(offset == reached[name], "line %d: %s's chunk at %d, its chunks had reached %d"
              % (number, name, offset, reached[name]))
        check(length > 0, "line %d: an empty chunk" % number)
        check(micros >= last_micros, "line %d: the time goes back (%d after %d)" % (number, micros, last_micros))
        reached[name] += length
        last_micros = micros
        chunks += 1
    check(reached == lengths, "the chunks cover %s, the files hold %s" % (reached, lengths))
    check(seen_ports == ports, "the segments name the ports %s, wanted %s" % (seen_ports, ports))
    return chunks


def scenario_tap_bridge(guest_dir, work):
    guest = Guest(guest_dir, work, ["ttyS1", "ttyUSB"])
    try:
        port_node(guest, "ttyS1")
        port_node(guest, "ttyUSB0")
        uart, ftdi = guest.ends["ttyS1"], guest.ends["usb0"]
        to_ftdi = payload(TAP_BYTES, 301)  # into the 16550, out of the FTDI: stream a
        to_uart = payload(TAP_BYTES, 302)  # into the FTDI, out of the 16550: stream b
        guest.cli("tap /tmp/t --bridge /dev/ttyS1@115200 --bridge /dev/ttyUSB0@115200")
        guest.wait_log("Starting to tap", 20)
        began = time.monotonic()
        uart.send(to_ftdi)
        ftdi.send(to_uart)
        try:
            wait_until(lambda: ftdi.count() >= len(to_ftdi) and uart.count() >= len(to_uart), BULK_SECONDS,
                       "both ways through the tap", 0.05)
        except Failed as e:
            raise Failed("%s: the FTDI's host end has %d of %d bytes, the 16550's %d of %d; the log:\n%s"
                         % (e, ftdi.count(), len(to_ftdi), uart.count(), len(to_uart), guest.log()))
        print("vm: %d bytes each way through the tap in %.1f s" % (TAP_BYTES, time.monotonic() - began))
        guest.signal_cli("INT")
        status = guest.wait_cli(60)
        log = guest.log()
        check(status == 0, "tap ended with %d:\n%s%s" % (status, log, guest.sh("cat /tmp/cli.err")[1]))
        check("Tap stopped: a %d bytes, b %d bytes captured" % (TAP_BYTES, TAP_BYTES) in log,
              "no stop line with both counts:\n" + log)
        expect_bytes(ftdi.take(), to_ftdi, "the FTDI's host end (the 16550's bytes forwarded)")
        expect_bytes(uart.take(), to_uart, "the 16550's host end (the FTDI's bytes forwarded)")
        expect_bytes(guest.fetch("/tmp/t.a"), to_ftdi, "stream a (what the 16550 received)")
        expect_bytes(guest.fetch("/tmp/t.b"), to_uart, "stream b (what the FTDI received)")
        timing = guest.fetch("/tmp/t.timing").decode()
        chunks = check_timing(timing, {"a": TAP_BYTES, "b": TAP_BYTES}, {"a": "/dev/ttyS1", "b": "/dev/ttyUSB0"})
        print("vm: both stream files exact, %d chunk lines in order" % chunks)
    finally:
        guest.close()


vmtest.SCENARIOS["tap-bridge"] = scenario_tap_bridge

if __name__ == "__main__":
    sys.exit(vmtest.main())
