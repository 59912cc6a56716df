#!/usr/bin/env python3
"""wirescribe-cli on the Linux kernel's real serial drivers, in a QEMU guest.

The guest (tests/vm/make-guest) has a 16550 UART on ttyS1 (the 8250 driver)
and an FTDI FT232 on ttyUSB0 (ftdi_sio over an emulated xHCI). Each port's
host end is a pseudo-terminal this harness owns (QEMU's "serial" chardev on
its slave side: the termios the guest sets shows there), or a telnet socket
where a break has to be sent. A 9p share carries the files both ways.

Every step waits for a marker on the guest console or for a condition on a
host end, each with its own deadline, never for a time. QEMU dies with the
harness (PR_SET_PDEATHSIG) and is ended in every path.

    vmtest.py --guest DIR SCENARIO     run one scenario; exit 0 passed,
                                       1 failed, 77 skipped (with the reason)
"""

import argparse
import ctypes
import fcntl
import json
import os
import pty
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

SKIP = 77
MIB = 1 << 20
# The deadline of a step that moves a MiB or more: on an idle machine such a
# step takes 3-25 s, on one whose cores are all busy (the whole suite beside
# other builds) several times that.
BULK_SECONDS = 240


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def deadline_after(seconds):
    return time.monotonic() + seconds


def wait_until(predicate, seconds, what, step=0.01):
    """Polls `predicate` until true; Failed naming `what` at the deadline."""
    end = deadline_after(seconds)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            raise Failed("timed out waiting for " + what)
        time.sleep(step)


def payload(size, seed):
    # Every byte value, in an order no line discipline would leave alone.
    return random.Random(seed).randbytes(size)


def describe_difference(got, want):
    if len(got) != len(want):
        prefix = os.path.commonprefix([got, want])
        return "%d bytes, wanted %d (the same for the first %d)" % (len(got), len(want), len(prefix))
    first = next(i for i in range(len(want)) if got[i] != want[i])
    return "byte %d is %02x, wanted %02x" % (first, got[first], want[first])


def expect_bytes(got, want, what):
    check(got == want, "%s: %s" % (what, describe_difference(got, want) if got != want else ""))


# --- host ends ---------------------------------------------------------

BAUD = {getattr(termios, n): int(n[1:]) for n in dir(termios) if re.fullmatch(r"B\d+", n)}


class HostPty:
    """A pseudo-terminal whose slave QEMU opens as a serial line; the test
    reads and writes the master, and sees the termios QEMU set."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        tty.setraw(self.master)
        self.path = os.ttyname(self.slave)
        self.received = bytearray()
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.stop = False
        self.writer = None
        self.pace = None  # bytes per second the far end takes, None: all at once
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.stop:
            if not self.reading.wait(0.05):
                continue
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                continue
            pace = self.pace
            try:
                data = os.read(self.master, 65536 if pace is None else max(1, pace // 100))
            except OSError:
                return
            with self.lock:
                self.received += data
            if pace is not None:
                # A far end that takes the bytes as a line would deliver them.
                time.sleep(len(data) / pace)

    def take(self):
        with self.lock:
            data = bytes(self.received)
            self.received.clear()
        return data

    def count(self):
        with self.lock:
            return len(self.received)

    def send(self, data):
        """Writes `data` on a thread of its own (the guest takes it at its pace)."""
        def write():
            view = memoryview(data)
            while view and not self.stop:
                _, ready, _ = select.select([], [self.master], [], 0.05)
                if ready:
                    try:
                        view = view[os.write(self.master, view[:4096]):]
                    except BlockingIOError:
                        pass
        self.writer = threading.Thread(target=write, daemon=True)
        self.writer.start()

    def sent_all(self):
        return self.writer is not None and not self.writer.is_alive()

    def line(self):
        """(bit rate, stop bits) as QEMU set them on the host end."""
        attrs = termios.tcgetattr(self.slave)
        return BAUD.get(attrs[5], attrs[5]), 2 if attrs[2] & termios.CSTOPB else 1

    def close(self):
        self.stop = True
        self.reading.set()
        for t in (self.reader, self.writer):
            if t is not None:
                t.join(2)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Qmp:
    """QEMU's machine protocol on a unix socket: device_del / device_add."""

    def __init__(self, path, seconds=20):
        self.events = []
        self.sock = wait_until(lambda: self._connect(path), seconds, "the QMP socket")
        self.sock.settimeout(seconds)
        self.file = self.sock.makefile("rwb")
        self._reply()  # the greeting
        self.execute("qmp_capabilities")

    @staticmethod
    def _connect(path):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
            return s
        except OSError:
            s.close()
            return None

    def _reply(self):
        while True:
            line = self.file.readline()
            if not line:
                raise Failed("QMP closed")
            message = json.loads(line)
            if "event" not in message:
                return message
            self.events.append(message)

    def execute(self, command, **arguments):
        self.file.write(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        self.file.flush()
        reply = self._reply()
        if "error" in reply:
            raise Failed("QMP %s: %s" % (command, reply["error"]))
        return reply.get("return")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


# --- the guest ---------------------------------------------------------

class Guest:
    """One QEMU run: console on stdio, the ports the scenario asks for."""

    def __init__(self, guest_dir, work, ports, usb_serials=("WS0001",)):
        self.work = work
        self.share = os.path.join(work, "share")
        os.makedirs(self.share, exist_ok=True)
        self.console_log = open(os.path.join(work, "console.log"), "wb")
        self.console = bytearray()
        self.seen = 0
        self.cond = threading.Condition()
        self.marks = 0
        self.ends = {}
        args = ["qemu-system-x86_64", "-accel", "tcg", "-m", "384", "-smp", "1", "-nodefaults", "-no-reboot",
                "-display", "none", "-serial", "stdio",
                "-kernel", os.path.join(guest_dir, "vmlinuz"), "-initrd", os.path.join(guest_dir, "initrd.cpio.gz"),
                "-append", "console=ttyS0 quiet panic=-1",
                "-virtfs", "local,path=%s,mount_tag=host,security_model=none,id=share" % self.share,
                "-qmp", "unix:%s,server=on,wait=off" % os.path.join(work, "qmp.sock")]
        if "ttyS1" in ports:
            self.ends["ttyS1"] = HostPty()
            args += ["-chardev", "serial,id=s1,path=%s" % self.ends["ttyS1"].path,
                     "-device", "isa-serial,chardev=s1,index=1"]
        if "ttyS1-telnet" in ports:
            self.telnet_path = os.path.join(work, "s1.sock")
            args += ["-chardev", "socket,id=s1,path=%s,server=on,wait=off,telnet=on" % self.telnet_path,
                     "-device", "isa-serial,chardev=s1,index=1"]
        if "ttyUSB" in ports:
            args += ["-device", "qemu-xhci,id=xhci"]
            for i, serial in enumerate(usb_serials):
                end = HostPty()
                self.ends["usb%d" % i] = end
                args += ["-chardev", "serial,id=u%d,path=%s" % (i, end.path)]
            # Only the first adapter is plugged in at the start.
            args += ["-device", "usb-serial,id=usb0,chardev=u0,serial=%s" % usb_serials[0]]
        libc = ctypes.CDLL(None, use_errno=True)

        def die_with_harness():
            libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        self.qemu = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_harness)
        threading.Thread(target=self._pump, daemon=True).start()
        self.qmp = None
        try:
            self.expect(rb"@@GUEST-READY@@", 60, "the guest to boot")
            failed = re.findall(rb"@@(MODULE|SHARE)-FAILED ?([^@]*)@@", bytes(self.console))
            check(not failed, "guest set-up failed: %r" % failed)
            self.qmp = Qmp(os.path.join(work, "qmp.sock"))
        except BaseException:
            self.close()
            raise

    def _pump(self):
        while True:
            data = self.qemu.stdout.read1(65536)
            with self.cond:
                if not data:
                    self.cond.notify_all()
                    return
                self.console += data
                self.console_log.write(data)
                self.console_log.flush()
                self.cond.notify_all()

    def expect(self, pattern, seconds, what):
        """Waits for `pattern` on the console after what was taken before."""
        end = deadline_after(seconds)
        regex = re.compile(pattern)
        with self.cond:
            while True:
                m = regex.search(self.console, self.seen)
                if m:
                    self.seen = m.end()
                    return m
                if self.qemu.poll() is not None:
                    raise Failed("QEMU ended (%s) while waiting for %s" % (self.qemu.returncode, what))
                left = end - time.monotonic()
                if left <= 0:
                    raise Failed("timed out after %g s waiting for %s" % (seconds, what))
                self.cond.wait(min(left, 0.5))

    def sh(self, command, seconds=30, ok=True):
        """Runs `command` in the guest's shell; (exit status, output)."""
        self.marks += 1
        start = self.seen
        # The marker is split in the command so that only its output matches.
        line = '%s\necho "@@E%d""=$?@@"\n' % (command, self.marks)
        self.qemu.stdin.write(line.encode())
        self.qemu.stdin.flush()
        m = self.expect(rb"@@E%d=(\d+)@@" % self.marks, seconds, "`%s` in the guest" % command)
        output = bytes(self.console[start:m.start()]).decode(errors="replace")
        output = re.sub(r"(?m)^/ # ", "", output)
        status = int(m.group(1))
        if ok and status != 0:
            raise Failed("`%s` in the guest ended with %d:\n%s" % (command, status, output))
        return status, output

    def cli(self, arguments, name="cli"):
        """Starts wirescribe-cli detached; its log in /tmp/NAME.log, its pid in
        /tmp/NAME.pid, its exit status in /tmp/NAME.status once it ended."""
        self.detach("wirescribe-cli %s > /tmp/%s.log 2> /tmp/%s.err" % (arguments, name, name), name)

    def detach(self, command, name):
        # No child of the console's shell; run in the foreground of a shell
        # that waits for it (an asynchronous command would ignore SIGINT).
        self.sh("rm -f /tmp/%s.status /tmp/%s.pid; (sh -c 'sh -c \"echo \\$\\$ > /tmp/%s.pid; exec sigdfl %s\"; "
                "echo $? > /tmp/%s.status' &)" % (name, name, name, command, name))
        end = deadline_after(10)
        while self.sh("test -s /tmp/%s.pid" % name, ok=False)[0] != 0:
            check(time.monotonic() < end, "no pid for " + name)

    def log(self, name="cli"):
        return self.sh("cat /tmp/%s.log" % name)[1]

    def wait_log(self, text, seconds, name="cli"):
        """Waits until the CLI's log has a line containing `text`."""
        end = deadline_after(seconds)
        while True:
            status, out = self.sh("grep -F -q -- '%s' /tmp/%s.log" % (text, name), ok=False)
            if status == 0:
                return
            time.sleep(0.05)
            status, _ = self.sh("kill -0 $(cat /tmp/%s.pid) 2>/dev/null" % name, ok=False)
            if status != 0 or time.monotonic() >= end:
                raise Failed("no log line with %r (%s); the log:\n%s%s" % (
                    text, "the program ended" if status else "timed out", self.log(name),
                    self.sh("cat /tmp/%s.err" % name)[1]))

    def wait_cli(self, seconds, name="cli"):
        """Waits for a detached program to end; its exit status."""
        # The guest looks ten times a second by itself: a command from here
        # for each look would cost the emulated CPU more.
        status, out = self.sh("i=0; while [ ! -s /tmp/{0}.status ] && [ $i -lt {1} ]; do sleep 0.1; i=$((i+1)); "
                              "done; cat /tmp/{0}.status 2>/dev/null".format(name, int(seconds * 10)),
                              seconds + 30, ok=False)
        if status != 0 or not out.strip():
            raise Failed("%s still runs after %g s; its log:\n%s" % (name, seconds, self.log(name)))
        return int(out.strip().splitlines()[-1])

    def signal_cli(self, sig, name="cli"):
        self.sh("kill -%s $(cat /tmp/%s.pid)" % (sig, name))

    def fetch(self, guest_path):
        """A guest file's bytes, through the share."""
        name = os.path.basename(guest_path)
        self.sh("cp %s /mnt/host/%s && sync" % (guest_path, name), 60)
        with open(os.path.join(self.share, name), "rb") as f:
            return f.read()

    def put(self, name, data):
        with open(os.path.join(self.share, name), "wb") as f:
            f.write(data)
        return "/mnt/host/" + name

    def close(self):
        if self.qmp:
            try:
                self.qmp.execute("quit")
            except Exception:
                pass
            self.qmp.close()
        try:
            self.qemu.wait(5)
        except subprocess.TimeoutExpired:
            self.qemu.kill()
            self.qemu.wait()
        for end in self.ends.values():
            end.close()
        self.console_log.close()

    def console_tail(self, size=3000):
        return bytes(self.console[-size:]).decode(errors="replace")


# --- scenarios -----------------------------------------------------------

def port_node(guest, node, seconds=10):
    """Waits for /dev/NODE in the guest (an adapter shows 0.1-0.2 s after its
    driver binds)."""
    end = deadline_after(seconds)
    while guest.sh("test -c /dev/%s" % node, ok=False)[0] != 0:
        if time.monotonic() >= end:
            raise Failed("/dev/%s did not appear" % node)


def record_case(guest, end, node, rate, stop_bits, size, seed):
    data = payload(size, seed)
    guest.cli("record /tmp/r.bin --device /dev/%s --bit-rate %d --stop-bits %d --bytes %d"
              % (node, rate, stop_bits, size))
    guest.wait_log("Starting to record", 20)
    host_line = end.line()
    end.send(data)
    status = guest.wait_cli(BULK_SECONDS)
    check(status == 0, "record on %s at %d ended with %d:\n%s" % (node, rate, status, guest.log()))
    expect_bytes(guest.fetch("/tmp/r.bin"), data, "record on %s at %d" % (node, rate))
    check("Input data lost" not in guest.log(), "a loss line without loss:\n" + guest.log())
    guest.sh("rm -f /tmp/r.bin /tmp/r.bin.timing /mnt/host/r.bin")
    return host_line


def play_case(guest, end, node, rate, stop_bits, size, seed):
    data = payload(size, seed)
    path = guest.put("p.bin", data)
    end.take()
    guest.cli("play %s --device /dev/%s --bit-rate %d --stop-bits %d --pace none"
              % (path, node, rate, stop_bits))
    status = guest.wait_cli(BULK_SECONDS)
    check(status == 0, "play on %s at %d ended with %d:\n%s" % (node, rate, status, guest.log()))
    check("Playback done! %d bytes sent" % size in guest.log(), "no done line:\n" + guest.log())
    host_line = end.line()
    wait_until(lambda: end.count() >= size, BULK_SECONDS, "the playback on the host end")
    expect_bytes(end.take(), data, "play on %s at %d" % (node, rate))
    return host_line


def scenario_bytes(guest_dir, work, node, cases):
    ports = "ttyS1" if node == "ttyS1" else "ttyUSB"
    guest = Guest(guest_dir, work, [ports])
    try:
        end = guest.ends["ttyS1" if node == "ttyS1" else "usb0"]
        port_node(guest, node)
        compared = 0
        for i, (rate, stop_bits, host_rate) in enumerate(cases):
            for case in (record_case, play_case):
                began = time.monotonic()
                line = case(guest, end, node, rate, stop_bits, MIB, 1000 * i + (case is play_case))
                print("vm: %s %s at %d: %.1f s" % (case.__name__.split("_")[0], node, rate, time.monotonic() - began))
                compared += MIB
                check(line == (host_rate, stop_bits),
                      "%s at %d, %d stop bits: the host end saw %s" % (node, rate, stop_bits, line))
        print("vm: %d bytes compared" % compared)
    finally:
        guest.close()


def wait_file_size(guest, path, size, seconds, what):
    """Waits until the guest file `path` holds `size` bytes (the guest looks
    ten times a second)."""
    status, out = guest.sh("i=0; while [ $(stat -c %%s %s 2>/dev/null || echo 0) -lt %d ] && [ $i -lt %d ]; do "
                           "sleep 0.1; i=$((i+1)); done; stat -c %%s %s 2>/dev/null || echo 0"
                           % (path, size, int(seconds * 10), path), seconds + 30)
    now = int(out.strip().splitlines()[-1])
    check(now <= size, "%s: %s holds %d bytes, more than the %d sent" % (what, path, now, size))
    if now < size:
        raise Failed("%s: %s holds %d of %d bytes after %g s; the log:\n%s"
                     % (what, path, now, size, seconds, guest.log()))


def send_and_settle(guest, end, data, path, before, what, seconds=60):
    end.send(data)
    wait_until(end.sent_all, seconds, what + " sent")
    wait_file_size(guest, path, before + len(data), seconds, what)
    return before + len(data)


def uart_counts(guest, line):
    """The kernel's counters of ttyS<line> from /proc/tty/driver/serial."""
    out = guest.sh("cat /proc/tty/driver/serial")[1]
    m = re.search(r"(?m)^%d: uart:.*$" % line, out)
    check(m, "no ttyS%d in /proc/tty/driver/serial:\n%s" % (line, out))
    # The kernel leaves out the error counters that are 0.
    counts = dict.fromkeys(("tx", "rx", "fe", "pe", "brk", "oe", "bo"), 0)
    counts.update({k: int(v) for k, v in re.findall(r"(\w+):(\d+)", m.group(0)) if k in counts})
    counts["lines"] = m.group(0).split()[-1]
    return counts


def scenario_transmit(guest_dir, work, node):
    """Unpaced playback keeps the transmit queue fed: each block joins the
    queue behind the one before, so against a far end that reads at a
    line's pace the queue holds several blocks at once. A driver that waits
    for the queue to drain before and after each block never holds more
    than one (at 115200 bit/s a block is 1152 bytes, 100 ms of the line)."""
    guest = Guest(guest_dir, work, ["ttyS1" if node == "ttyS1" else "ttyUSB"])
    size, rate, block = 64 * 1024, 115200, 1152
    try:
        port_node(guest, node)
        data = payload(size, 7)
        guest.sh("cp %s /tmp/t.bin" % guest.put("t.bin", data))
        end = guest.ends["ttyS1" if node == "ttyS1" else "usb0"]
        end.take()
        end.pace = 16 * 1024  # bytes per second, as a slow line would take them
        guest.cli("play /tmp/t.bin --device /dev/%s --bit-rate %d --pace none" % (node, rate))
        guest.wait_log("Playback started", 20)
        guest.detach("outq /dev/%s $(cat /tmp/cli.pid) > /tmp/outq.txt 2>&1" % node, "outq")
        wait_until(lambda: end.count() >= size, 60, "the playback on the host end")
        status = guest.wait_cli(30)
        check(status == 0, "play on %s ended with %d:\n%s" % (node, status, guest.log()))
        guest.wait_cli(10, "outq")
        sampled = guest.sh("cat /tmp/outq.txt")[1]
        m = re.search(r"outq max (\d+) samples (\d+)", sampled)
        check(m, "the sampler said: " + sampled)
        most = int(m.group(1))
        end.pace = None
        expect_bytes(end.take(), data, "play on %s" % node)
        print("vm: %s: %d bytes unpaced at %d bit/s, the transmit queue held at most %d bytes (%s samples)"
              % (node, size, rate, most, m.group(2)))
        if most <= 2 * block and node.startswith("ttyUSB"):
            raise Skipped("QEMU's FT232 takes every bulk packet at once: ftdi_sio's transmit queue held at most "
                          "%d bytes, so blocks sent back to back look the same as blocks that wait" % most)
        check(most > 2 * block, "%s: the transmit queue never held more than %d bytes: each block waited "
              "for the one before to leave" % (node, most))
    finally:
        guest.close()


def count_lines(log, text):
    return sum(1 for line in log.splitlines() if text in line)


def scenario_resume(guest_dir, work):
    """Unplugged and plugged in again: the same adapter (serial number) on the
    same node, another adapter of the same kind left alone, and the first
    one again on ttyUSB1 while the other holds ttyUSB0."""
    guest = Guest(guest_dir, work, ["ttyUSB"], usb_serials=("WS0001", "WS0002"))
    first, other = guest.ends["usb0"], guest.ends["usb1"]
    try:
        port_node(guest, "ttyUSB0")
        guest.cli("record /tmp/r.bin --device /dev/ttyUSB0 --bit-rate 115200 --resume")
        guest.wait_log("Starting to record", 20)
        parts = [payload(64 * 1024, 11 + i) for i in range(3)]
        saved = send_and_settle(guest, first, parts[0], "/tmp/r.bin", 0, "before the unplug")

        def unplug(times):
            guest.qmp.execute("device_del", id="usb0")
            end = deadline_after(20)
            while count_lines(guest.log(), "Device gone - waiting for it to return") < times:
                check(time.monotonic() < end, "no \"Device gone\" line after the unplug:\n" + guest.log())

        def plug(device_id, chardev, serial):
            end = deadline_after(20)
            while True:
                try:
                    guest.qmp.execute("device_add", driver="usb-serial", id=device_id, chardev=chardev,
                                      serial=serial)
                    return
                except Failed:
                    # The chardev is free once the unplugged device is gone.
                    if time.monotonic() >= end:
                        raise

        def resumed(times):
            end = deadline_after(30)
            while count_lines(guest.log(), "recording resumed") < times:
                check(time.monotonic() < end, "not resumed:\n" + guest.log())

        # The same adapter, the same node.
        unplug(1)
        plug("usb0", "u0", "WS0001")
        resumed(1)
        check(guest.sh("test -c /dev/ttyUSB0 && ! test -e /dev/ttyUSB1", ok=False)[0] == 0,
              "the adapter did not come back as ttyUSB0")
        saved = send_and_settle(guest, first, parts[1], "/tmp/r.bin", saved, "after the replug")

        # Another adapter takes ttyUSB0 and sends; it is not the one recorded.
        unplug(2)
        plug("usb1", "u1", "WS0002")
        port_node(guest, "ttyUSB0")
        other.send(b"not this adapter" * 16)
        plug("usb0", "u0", "WS0001")
        resumed(2)
        check(guest.sh("test -c /dev/ttyUSB1", ok=False)[0] == 0, "the adapter did not come back as ttyUSB1")
        saved = send_and_settle(guest, first, parts[2], "/tmp/r.bin", saved, "on ttyUSB1")

        guest.signal_cli("INT")
        status = guest.wait_cli(20)
        log = guest.log()
        check(status == 0, "record ended with %d:\n%s" % (status, log))
        check(count_lines(log, "recording resumed") == 2, "resumed other than twice:\n" + log)
        expect_bytes(guest.fetch("/tmp/r.bin"), b"".join(parts), "the resumed recording")
        print("vm: %d bytes compared" % saved)
    finally:
        guest.close()


def scenario_resume_by_id(guest_dir, work):
    raise Skipped("the guest has no udev, so no /dev/serial/by-id links (docs/real-drivers.md)")


def scenario_latency(guest_dir, work):
    """The FTDI latency timer: 1 ms while the program has the port open, the
    value from before once it closed."""
    guest = Guest(guest_dir, work, ["ttyUSB"])
    timer = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"
    try:
        port_node(guest, "ttyUSB0")
        before = guest.sh("cat " + timer)[1].strip()
        # The driver reads the adapter's own value at probe: QEMU's FT232 says 0.
        check(before.isdigit() and before != "1", "the latency timer starts at %r" % before)
        guest.cli("record /tmp/r.bin --device /dev/ttyUSB0 --bit-rate 115200")
        guest.wait_log("Starting to record", 20)
        during = guest.sh("cat " + timer)[1].strip()
        data = payload(4096, 21)
        send_and_settle(guest, guest.ends["usb0"], data, "/tmp/r.bin", 0, "while open")
        guest.signal_cli("INT")
        status = guest.wait_cli(20)
        log = guest.log()
        check(status == 0, "record ended with %d:\n%s" % (status, log))
        after = guest.sh("cat " + timer)[1].strip()
        check(during == "1", "the latency timer is %r while open, not 1" % during)
        check(after == before, "the latency timer is %r after the close, not %r" % (after, before))
        check("Arrival times to" not in log, "a latency warning as root:\n" + log)
        expect_bytes(guest.fetch("/tmp/r.bin"), data, "the recording")
    finally:
        guest.close()


def scenario_loss(guest_dir, work):
    """A reader stopped while more arrives than the kernel buffers: the
    kernel counts what it dropped, the program says "Input data lost", and
    the recording is what the kernel kept: the sent bytes less that count."""
    guest = Guest(guest_dir, work, ["ttyS1"])
    end = guest.ends["ttyS1"]
    size = 3 * MIB // 2
    try:
        guest.cli("record /tmp/r.bin --device /dev/ttyS1 --bit-rate 115200")
        guest.wait_log("Starting to record", 20)
        before = uart_counts(guest, 1)
        guest.signal_cli("STOP")
        data = payload(size, 31)
        end.send(data)
        wait_until(end.sent_all, BULK_SECONDS, "the host end to send %d bytes" % size, step=0.1)
        # Every byte passes the UART; those the kernel could not buffer it counts.
        rx_end = deadline_after(BULK_SECONDS)
        while uart_counts(guest, 1)["rx"] - before["rx"] < size:
            check(time.monotonic() < rx_end, "the UART did not receive all: %r" % uart_counts(guest, 1))
        counts = uart_counts(guest, 1)
        dropped = counts["bo"] - before["bo"]
        check(dropped > 0, "the kernel buffered all %d bytes: nothing to lose (%r)" % (size, counts))
        guest.signal_cli("CONT")
        wait_file_size(guest, "/tmp/r.bin", size - dropped, BULK_SECONDS, "after the stop")
        guest.signal_cli("INT")
        status = guest.wait_cli(20)
        log = guest.log()
        check(status == 0, "record ended with %d:\n%s" % (status, log))
        lost = [line for line in log.splitlines() if "Input data lost" in line]
        check(len(lost) >= 1, "no \"Input data lost\" line after the kernel dropped %d bytes:\n%s"
              % (dropped, log))
        noticed = int(re.search(r"noticed after (\d+) bytes saved", lost[0]).group(1))
        check(noticed <= size - dropped, "the loss noticed after %d bytes, more than the %d kept"
              % (noticed, size - dropped))
        expect_bytes(guest.fetch("/tmp/r.bin"), data[:size - dropped], "the recording (the kernel dropped "
                     "the last %d bytes)" % dropped)
        print("vm: %d bytes sent, the kernel dropped %d (buffer overruns), %d recorded; %s"
              % (size, dropped, size - dropped, lost[0].strip()))
    finally:
        guest.close()


def scenario_break(guest_dir, work):
    """A break from the host on the 16550 arrives as a NUL byte in the
    recording, and the record log says so."""
    guest = Guest(guest_dir, work, ["ttyS1-telnet"])
    sock = None
    try:
        sock = wait_until(lambda: Qmp._connect(guest.telnet_path), 10, "the telnet socket")
        guest.cli("record /tmp/r.bin --device /dev/ttyS1 --bit-rate 115200")
        guest.wait_log("Starting to record", 20)
        sock.sendall(b"ab")
        wait_file_size(guest, "/tmp/r.bin", 2, 20, "before the break")
        sock.sendall(b"\xff\xf3")  # telnet IAC BREAK: QEMU's break event
        wait_file_size(guest, "/tmp/r.bin", 3, 20, "the break")
        sock.sendall(b"cd")
        wait_file_size(guest, "/tmp/r.bin", 5, 20, "after the break")
        counts = uart_counts(guest, 1)
        guest.signal_cli("INT")
        status = guest.wait_cli(20)
        log = guest.log()
        check(status == 0, "record ended with %d:\n%s" % (status, log))
        check(counts["brk"] == 1, "the kernel counted %r breaks" % counts.get("brk"))
        expect_bytes(guest.fetch("/tmp/r.bin"), b"ab\x00cd", "the recording")
        check("Break" in log, "no record log line says a break arrived:\n" + log)
    finally:
        if sock:
            sock.close()
        guest.close()


def scenario_flow(guest_dir, work):
    """A playback with hardware flow control on a line whose CTS is off: the
    kernel holds the bytes, and Ctrl+C (SIGINT) ends the program at once."""
    guest = Guest(guest_dir, work, ["ttyS1"])
    end = guest.ends["ttyS1"]
    size = 256 * 1024
    try:
        path = guest.put("p.bin", payload(size, 41))
        guest.cli("play %s --device /dev/ttyS1 --bit-rate 115200 --flow rtscts --pace none" % path)
        guest.wait_log("Playback started", 20)
        lines = uart_counts(guest, 1)["lines"]
        if "CTS" in lines:
            raise Skipped("CTS is on at the host end (%s): nothing holds the line" % lines)
        guest.signal_cli("INT")
        status = guest.wait_cli(15)
        log = guest.log()
        check(status == 0, "play ended with %d:\n%s" % (status, log))
        check("Playback cancelled" in log, "no \"Playback cancelled\" line:\n" + log)
        check(end.count() < size, "%d bytes reached the host end past CTS off" % end.count())
        print("vm: held by CTS: %d of %d bytes through, %d bytes left the UART (%s)"
              % (end.count(), size, uart_counts(guest, 1)["tx"], lines))
    finally:
        guest.close()


SCENARIOS = {
    "transmit-ttyS1": lambda g, w: scenario_transmit(g, w, "ttyS1"),
    "transmit-ttyUSB0": lambda g, w: scenario_transmit(g, w, "ttyUSB0"),
    "resume": scenario_resume,
    "resume-by-id": scenario_resume_by_id,
    "latency": scenario_latency,
    "loss": scenario_loss,
    "break": scenario_break,
    "flow": scenario_flow,
    # (bit rate set, stop bits, the rate the host end shows); the 16550 takes
    # about 12 s a MiB in the emulation, so one guest per rate there.
    "bytes-ttyS1-9600": lambda g, w: scenario_bytes(g, w, "ttyS1", [(9600, 1, 9600)]),
    "bytes-ttyS1-38400": lambda g, w: scenario_bytes(g, w, "ttyS1", [(38400, 2, 38400)]),
    "bytes-ttyS1-115200": lambda g, w: scenario_bytes(g, w, "ttyS1", [(115200, 1, 115200)]),
    "bytes-ttyUSB0": lambda g, w: scenario_bytes(g, w, "ttyUSB0", [(9600, 2, 9600), (115200, 1, 115200),
                                                                    (921600, 1, 921600)]),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guest", required=True, help="the folder make-guest wrote")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    options = parser.parse_args()
    start = time.monotonic()
    for f in ("vmlinuz", "initrd.cpio.gz"):
        if not os.path.exists(os.path.join(options.guest, f)):
            print("vm: skipped: no guest in %s (make-guest skipped or failed)" % options.guest)
            return SKIP
    if shutil.which("qemu-system-x86_64") is None:
        print("vm: skipped: qemu-system-x86_64 is missing (scripts/setup qemu)")
        return SKIP
    # A stop from outside (ctest's timeout, Ctrl+C) still ends QEMU and clears up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("vm: stopped by SIGTERM"))
    work = tempfile.mkdtemp(prefix="wsvm-")
    result = 1
    try:
        SCENARIOS[options.scenario](options.guest, work)
        result = 0
    except Skipped as e:
        print("vm: skipped: %s" % e)
        result = SKIP
    except Exception as e:  # Failed, and whatever broke the harness: the console tells
        if isinstance(e, Failed):
            print("vm: FAILED: %s" % e)
        else:
            import traceback
            traceback.print_exc(file=sys.stdout)
            print("vm: FAILED: %r" % e)
        with open(os.path.join(work, "console.log"), "rb") as f:
            print("--- the guest console, last lines:\n" + f.read()[-3000:].decode(errors="replace"))
    finally:
        print("vm: %s took %.1f s" % (options.scenario, time.monotonic() - start))
        if result == 0 or not os.environ.get("WIRESCRIBE_VM_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("vm: kept %s" % work)
    return result


if __name__ == "__main__":
    sys.exit(main())
