#!/usr/bin/python3
"""The test server stays bounded while clients start and stop streams as fast as they can.

Usage: quick_clients_test.py <rtspserver.py>   (run under `unshare -n`: loopback only)

24 clients each open a stream (DESCRIBE, SETUP over UDP or interleaved TCP, PLAY) of the live
mount or of a looping clip, leave 0-30 ms later without a TEARDOWN and start again, for 20 s.
The server's threads and descriptors must stay under a bound set by the media it allows at once,
come back to what they were before once the clients are gone, and the server must still play a
stream afterwards. Before, the sockets of connections that had closed piled up while clients
kept coming (hundreds within seconds, tens of thousands of threads with the suite's clients).
"""
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

CLIENTS = 24
FLOOD_SECONDS = 20
# The server allows 48 media at once (MAX_MEDIA in rtspserver.py); each holds a pipeline of a
# few threads and descriptors, each connection a thread and a few descriptors.
MEDIA = 48
MAX_FDS = 100 + 12 * MEDIA
MAX_THREADS = 100 + 16 * MEDIA


def counts(pid):
    return len(os.listdir("/proc/%d/task" % pid)), len(os.listdir("/proc/%d/fd" % pid))


def read_answer(sock):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    m = re.search(rb"(?i)content-length:\s*(\d+)", head)
    need = int(m.group(1)) if m else 0
    while len(rest) < need:
        chunk = sock.recv(4096)
        if not chunk:
            break
        rest += chunk
    return head.decode("latin-1")


def request(sock, method, uri, cseq, extra=""):
    sock.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, uri, cseq, extra)).encode())
    return read_answer(sock)


def open_stream(port, mount, tcp):
    """One stream up to its PLAY; the socket (and the RTP socket for UDP) and the PLAY's
    status line, or None where the server closed or refused."""
    uri = "rtsp://127.0.0.1:%d/%s" % (port, mount)
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    udp = None
    answer = request(sock, "DESCRIBE", uri, 1, "Accept: application/sdp\r\n")
    if not answer or " 200 " not in answer.split("\r\n")[0]:
        return sock, udp, answer
    if tcp:
        transport = "RTP/AVP/TCP;unicast;interleaved=0-1"
    else:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        rtp = udp.getsockname()[1]
        transport = "RTP/AVP;unicast;client_port=%d-%d" % (rtp, rtp + 1)
    answer = request(sock, "SETUP", uri + "/stream=0", 2, "Transport: %s\r\n" % transport)
    m = answer and re.search(r"(?i)session:\s*([^;\r\n]+)", answer)
    if not m:
        return sock, udp, answer
    answer = request(sock, "PLAY", uri, 3, "Session: %s\r\nRange: npt=0-\r\n" % m.group(1))
    return sock, udp, answer


def make_clip(folder):
    """The looping mount's clip (two seconds of H.264 in Matroska) in `folder`."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                    "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
                    "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                    os.path.join(folder, "h264.mkv")], check=True)


def stream_plays(port):
    """"" when a stream of the clip plays (20000 bytes of it over TCP), else what went wrong."""
    sock, udp, answer = open_stream(port, "h264", True)
    ok = answer and " 200 " in answer.split("\r\n")[0]
    got = b""
    sock.settimeout(10)
    try:
        while ok and len(got) < 20000:
            chunk = sock.recv(65536)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass
    sock.close()
    if ok and len(got) >= 20000:
        return ""
    return "a stream did not play (%r, %d bytes)" % (answer and answer.split("\r\n")[0],
                                                     len(got))


def start_server(script, clips, errors=None):
    """The server of `script` on a free port, looping the clips of `clips`, its error stream to
    `errors` (inherited when None): the process and its port, 0 when it did not start."""
    server = subprocess.Popen(["/usr/bin/python3", script, "--clips", clips, "--loop"],
                              stdout=subprocess.PIPE, stderr=errors, text=True)
    line = server.stdout.readline()
    if not line.startswith("PORT "):
        print("FAIL: the server did not start: %r" % line)
        return server, 0
    return server, int(line.split()[1])


def end_server(server):
    """Ends the server with SIGTERM (killed after 30 s): the failure its exit status says, or ""."""
    if server.poll() is None:
        server.terminate()
    try:
        status = server.wait(30)
    except subprocess.TimeoutExpired:
        server.kill()
        status = server.wait()
    return "the server ended with %s on SIGTERM" % status if status != 0 else ""


def verdict(failures):
    """Prints each failure ("" is none); the exit status."""
    for f in failures:
        if f:
            print("FAIL: " + f)
    return 1 if any(failures) else 0


def flood(port, until, made):
    rnd = random.Random()
    while time.monotonic() < until:
        try:
            sock, udp, _ = open_stream(port, rnd.choice(["live", "h264"]), rnd.random() < 0.5)
            time.sleep(rnd.random() * 0.03)
            sock.close()
            if udp:
                udp.close()
            made.append(1)
        except OSError:
            time.sleep(0.01)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as clips:
        make_clip(clips)
        server, port = start_server(sys.argv[1], clips)
        failures = []
        try:
            if not port:
                return 1
            # A first stream loads what every later one shares.
            sock, udp, answer = open_stream(port, "h264", True)
            sock.close()
            base_threads, base_fds = counts(server.pid)
            made = []
            until = time.monotonic() + FLOOD_SECONDS
            clients = [threading.Thread(target=flood, args=(port, until, made))
                       for _ in range(CLIENTS)]
            for c in clients:
                c.start()
            top_threads = top_fds = 0
            while time.monotonic() < until:
                t, f = counts(server.pid)
                top_threads, top_fds = max(top_threads, t), max(top_fds, f)
                time.sleep(0.2)
            for c in clients:
                c.join()
            print("%d streams opened and left; the server held at most %d threads and %d "
                  "descriptors (%d and %d before)" % (len(made), top_threads, top_fds,
                                                     base_threads, base_fds))
            if server.poll() is not None:
                failures.append("the server ended (status %s)" % server.returncode)
            if top_fds > MAX_FDS:
                failures.append("%d descriptors, more than %d" % (top_fds, MAX_FDS))
            if top_threads > MAX_THREADS:
                failures.append("%d threads, more than %d" % (top_threads, MAX_THREADS))
            if not made:
                failures.append("no stream was opened")
            # Back to what it held before, once the clients left.
            deadline = time.monotonic() + 60
            while server.poll() is None and time.monotonic() < deadline:
                t, f = counts(server.pid)
                if t <= base_threads + 2 and f <= base_fds + 2:
                    break
                time.sleep(0.2)
            else:
                failures.append("still %d threads and %d descriptors a minute after the clients "
                                "left" % counts(server.pid) if server.poll() is None else "")
            if server.poll() is None:
                wrong = stream_plays(port)
                if wrong:
                    failures.append("afterwards " + wrong)
        finally:
            failures.append(end_server(server))
        return verdict(failures)


if __name__ == "__main__":
    sys.exit(main())
