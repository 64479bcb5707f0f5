#!/usr/bin/python3
"""The test server meets clients that drop their connection in the middle of a stream, and
neither loops on an error nor writes more than a bounded log.

Usage: dropped_clients_test.py <rtspserver.py>   (run under `unshare -n`: loopback only)

Waves of 60 clients at once (more than the 48 media the server allows, so that the later ones
of a wave are refused) open a stream of a looping clip or of the live mount, over interleaved
TCP or UDP, take some of its media and drop the connection without a TEARDOWN: closed, reset,
reset after they stopped reading until the server's sending backed up, or (a client that does
not look at the answers) closed right after its PLAY went out. Once 100 have dropped in the middle of a stream the server must still run,
sit quiet (under a quarter of a core over two seconds), have written less than 1 MB to its
error stream, and play a stream. Before, a connection the server closed from its main loop
while it was full made the connection's own thread fail one GLib assertion in a tight loop:
tens of gigabytes of log within minutes, which filled the disk.
"""
import os
import random
import re
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quick_clients_test import (end_server, make_clip, open_stream, read_answer,  # noqa: E402
                                start_server, stream_plays, verdict)

WAVE = 60
DROPS = 100
LOG_BOUND = 1 << 20
QUIET_SHARE = 0.25
WAYS = ("close", "reset", "backed up", "at the play")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def drop_one(port, way, rnd, together, out):
    """One client: a stream opened, some of its media taken (over TCP), and once every client
    of the wave has its answer (`together`, so that the wave's streams are open at once) the
    connection dropped `way`; adds the way to `out` when the stream played before the drop,
    "refused" when the server refused it."""
    tcp = way == "backed up" or rnd.random() < 0.5
    mount = rnd.choice(["live", "h264"])
    if way == "at the play":
        out.append(blind_play(port, mount, together))
        return
    try:
        sock, udp, answer = open_stream(port, mount, tcp)
    except OSError:
        together.abort()  # the others do not wait for this one
        out.append("failed")
        return
    played = bool(answer) and " 200 " in answer.split("\r\n")[0]
    try:
        together.wait(60)
    except threading.BrokenBarrierError:
        pass
    try:
        if played:
            sock.settimeout(10)
            got = 0
            while tcp and got < 4000:
                chunk = sock.recv(65536)
                if not chunk:
                    played = False
                    break
                got += len(chunk)
            if way == "backed up":
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                time.sleep(1 + rnd.random())
            else:
                time.sleep(rnd.random() * 0.3)
        if way in ("reset", "backed up"):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        played = False
    sock.close()
    if udp:
        udp.close()
    out.append(way if played else "refused")


def blind_play(port, mount, together):
    """A client that does not look at the answers: DESCRIBE, SETUP and PLAY each sent once the
    answer before came (or the connection's end, or a second without either), and the
    connection dropped right after the PLAY went out. "at the play" when the DESCRIBE was
    answered 200, else "refused"."""
    uri = "rtsp://127.0.0.1:%d/%s" % (port, mount)
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.settimeout(1)
    answers = []
    try:
        for cseq, (method, url, extra) in enumerate(
                (("DESCRIBE", uri, "Accept: application/sdp\r\n"),
                 ("SETUP", uri + "/stream=0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"),
                 ("PLAY", uri, "Session: %s\r\nRange: npt=0-\r\n")), 1):
            if method == "PLAY":
                m = re.search(r"(?i)session:\s*([^;\r\n]+)", answers[-1] or "")
                extra = extra % (m.group(1) if m else "0")
                try:
                    together.wait(60)
                except threading.BrokenBarrierError:
                    pass
            sock.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" %
                          (method, url, cseq, extra)).encode())
            if method != "PLAY":
                try:
                    answers.append(read_answer(sock))
                except socket.timeout:
                    answers.append(None)
    except OSError:
        together.abort()
    sock.close()
    first = answers[0] if answers else None
    return "at the play" if first and " 200 " in first.split("\r\n")[0] else "refused"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        make_clip(folder)
        log_path = os.path.join(folder, "server.err")
        with open(log_path, "wb") as log:
            server, port = start_server(sys.argv[1], folder, log)
        failures = []
        try:
            if not port:
                return 1
            rnd = random.Random()
            done = []
            waves = 0
            while sum(d in WAYS for d in done) < DROPS and server.poll() is None and waves < 20:
                waves += 1
                together = threading.Barrier(WAVE)
                wave = [threading.Thread(target=drop_one,
                                         args=(port, WAYS[i % len(WAYS)],
                                               random.Random(rnd.random()), together, done))
                        for i in range(WAVE)]
                for c in wave:
                    c.start()
                for c in wave:
                    c.join()
            told = {w: done.count(w) for w in WAYS + ("refused", "failed")}
            print("%d waves: %s" % (waves, ", ".join("%s %d" % kv for kv in told.items())))
            if sum(told[w] for w in WAYS) < DROPS:
                failures.append("only %d clients dropped a playing stream" %
                                sum(told[w] for w in WAYS))
            if not told["refused"]:
                failures.append("no client was refused: the waves did not reach the bound")
            if server.poll() is None:
                before = cpu_seconds(server.pid)
                time.sleep(2)
                share = (cpu_seconds(server.pid) - before) / 2
                if share > QUIET_SHARE:
                    failures.append("the server used %.0f%% of a core after the clients left"
                                    % (100 * share))
            if server.poll() is not None:
                failures.append("the server ended (status %s)" % server.returncode)
            else:
                wrong = stream_plays(port)
                if wrong:
                    failures.append("afterwards " + wrong)
        finally:
            failures.append(end_server(server))
        size = os.path.getsize(log_path)
        print("the server wrote %d bytes to its error stream" % size)
        if size >= LOG_BOUND:
            failures.append("%d bytes of log, 1 MB or more" % size)
        return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
