#!/usr/bin/python3
"""Captures the shared seeds of the RTSP fuzzers from the project's RTSP test server.

  network/rtsp/fuzz/capture_seeds.py CLIPS_DIR

CLIPS_DIR holds the test server's clips (the live tests make them in
<build>/rtsp_live_clips). The server and this client run in a network namespace of their
own with loopback only. For each mount the client plays the stream over interleaved TCP
and writes, under fuzz/seeds/:
  fuzz_rtsp_reader/<mount>    the server's bytes (answers and interleaved packets), cut short
  fuzz_sdp_parser/<mount>     the DESCRIBE answer's SDP
  fuzz_rtp_assembler/<mount>  the first packets in the assembler fuzzer's input format
                              (codec byte, then 2-byte length and packet, repeated)
"""
import os
import re
import socket
import subprocess
import sys
import time

MOUNTS = ["h264", "h265", "mjpeg", "aac", "pcma", "pcmu"]
READER_BYTES = 12000
PACKETS = 40


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if os.environ.get("SEED_NS") != "1":
        # Into a namespace with loopback only, then run again there.
        os.execvp("unshare", ["unshare", "-rn", "sh", "-c",
                              'ip link set lo up && SEED_NS=1 exec "$0" "$@"',
                              sys.executable, os.path.abspath(__file__), sys.argv[1]])
    here = os.path.dirname(os.path.abspath(__file__))
    server_py = os.path.join(here, "../../../tools/rtspserver/rtspserver.py")
    server = subprocess.Popen(["/usr/bin/python3", server_py, "--port", "0", "--clips", sys.argv[1]],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = None
        for line in server.stdout:
            m = re.match(r"PORT (\d+)", line)
            if m:
                port = int(m.group(1))
                break
        if port is None:
            sys.exit("server did not start")
        for mount in MOUNTS:
            capture(here, port, mount)
    finally:
        server.terminate()
        server.wait()


def request(sock, text):
    sock.sendall(text.encode())


def read_answer(sock, buf):
    while b"\r\n\r\n" not in buf:
        buf += sock.recv(65536)
    head, rest = buf.split(b"\r\n\r\n", 1)
    m = re.search(rb"Content-Length:\s*(\d+)", head, re.I)
    n = int(m.group(1)) if m else 0
    while len(rest) < n:
        rest += sock.recv(65536)
    return head, rest[:n], rest[n:]


def capture(here, port, mount):
    url = "rtsp://127.0.0.1:%d/%s" % (port, mount)
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    raw = b""
    buf = b""
    request(sock, "DESCRIBE %s RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n" % url)
    head, sdp, buf = read_answer(sock, buf)
    raw += head + b"\r\n\r\n" + sdp
    if b"m=" not in sdp:
        sys.exit("%s: DESCRIBE gave no media:\n%s" % (mount, head.decode(errors="replace")))
    control = re.search(rb"a=control:(\S+)", sdp.split(b"m=", 1)[1]).group(1).decode()
    track = control if control.startswith("rtsp:") else url + "/" + control
    request(sock, "SETUP %s RTSP/1.0\r\nCSeq: 2\r\n"
                  "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n" % track)
    head, body, buf = read_answer(sock, buf)
    raw += head + b"\r\n\r\n" + body
    session = re.search(rb"Session:\s*([^;\r\n]+)", head).group(1).decode()
    request(sock, "PLAY %s RTSP/1.0\r\nCSeq: 3\r\nSession: %s\r\n\r\n" % (url, session))
    head, body, buf = read_answer(sock, buf)
    raw += head + b"\r\n\r\n" + body
    packets = []
    deadline = time.time() + 10
    stream = buf
    while len(packets) < PACKETS and time.time() < deadline:
        while len(stream) >= 4 and stream[0:1] == b"$":
            n = int.from_bytes(stream[2:4], "big")
            if len(stream) < 4 + n:
                break
            if stream[1] == 0:
                packets.append(stream[4:4 + n])
            raw += stream[:4 + n]
            stream = stream[4 + n:]
        if stream and stream[0:1] != b"$":
            # Not an interleaved packet (a request of the server): skip to the next one.
            at = stream.find(b"$", 1)
            raw += stream[:at] if at > 0 else stream
            stream = stream[at:] if at > 0 else b""
            continue
        if len(packets) >= PACKETS:
            break
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        stream += chunk
    request(sock, "TEARDOWN %s RTSP/1.0\r\nCSeq: 4\r\nSession: %s\r\n\r\n" % (url, session))
    sock.close()

    def put(target, data):
        d = os.path.join(here, "seeds", target)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, mount), "wb") as f:
            f.write(data)

    put("fuzz_rtsp_reader", raw[:READER_BYTES])
    put("fuzz_sdp_parser", sdp)
    seed = bytes([1 if mount == "h265" else 0])
    for p in packets:
        seed += len(p).to_bytes(2, "big") + p
    put("fuzz_rtp_assembler", seed)
    print("%s: %d packets, %d reader bytes, %d SDP bytes" % (mount, len(packets), min(len(raw), READER_BYTES), len(sdp)))


if __name__ == "__main__":
    main()
