#!/usr/bin/python3
"""RTSP test peer: serves media clips through GStreamer's RTSP server.

Run with Debian's /usr/bin/python3 (it has the GObject bindings). Binds to
127.0.0.1 unless --address names another address (for a test inside its own
network namespace). With --multicast the media go to multicast groups; the
server holds the group ports, so the receiver must be on another host or
namespace. With --port 0 a free port is taken; the bound port is printed as
"PORT <n>" on standard output once the server listens. Each mount streams one
clip from its start for every client:

  /h264  Matroska with H.264        /h265  Matroska with H.265
  /mjpeg Matroska with MJPEG        /aac   Matroska with AAC
  /pcma  WAV with A-law             /pcmu  WAV with mu-law

Mounts that behave as other servers do:

  /h264-sdp-sets, /h265-sdp-sets   parameter sets only in the SDP (sprop-*), never in the
                                   stream, as FFmpeg's packetiser and many cameras send H.265
  /h264-tcp-only                   refuses UDP (461): interleaved TCP only

Mounts of video with sound (two streams of one clip, on one clock):

  /h264-aac   Matroska with H.264 and AAC (one access unit per packet, AAC-hbr)
  /h264-pcma  Matroska with H.264 and A-law

A live mount (no clip; what a camera serves: a range cannot be sought in it, the
server answers "npt=now-"):

  /live       H.264 of a moving test picture, 320x240 at 25 fps, made as it is sent

Clips are looked up in --clips as h264.mkv, h265.mkv, mjpeg.mkv, aac.mkv,
pcma.wav, pcmu.wav, h264-aac.mkv and h264-pcma.mkv; a mount whose clip is
missing is not offered. With --loop every clip starts again from its beginning
when it ends (segment seeks: the stream's time stamps run on), so a client
plays for as long as it stays.

What the server and its libraries write to the standard error stream is bounded
(LogBound): a line is written at most three times, 256 KiB in all; a server
that writes more than 2000 lines a second for three seconds is caught in a loop
of errors and ends (status 70) instead of going on.
"""
import argparse
import os
import re
import signal
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

PIPELINES = {
    "h264": ("h264.mkv", "matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1"),
    "h265": ("h265.mkv", "matroskademux ! h265parse ! rtph265pay name=pay0 pt=96 config-interval=-1"),
    "mjpeg": ("mjpeg.mkv", "matroskademux ! jpegparse ! rtpjpegpay name=pay0 pt=26"),
    "aac": ("aac.mkv", "matroskademux ! aacparse ! rtpmp4gpay name=pay0 pt=97"),
    "pcma": ("pcma.wav", "wavparse ! rtppcmapay name=pay0 pt=8"),
    "pcmu": ("pcmu.wav", "wavparse ! rtppcmupay name=pay0 pt=0"),
    # The payloaders take the Matroska's length-prefixed form, whose parameter sets stay in
    # the caps: they reach the client only through the SDP.
    "h264-sdp-sets": ("h264.mkv", "matroskademux ! h264parse ! video/x-h264,stream-format=avc,"
                      "alignment=au ! rtph264pay name=pay0 pt=96 config-interval=0"),
    "h265-sdp-sets": ("h265.mkv", "matroskademux ! h265parse ! video/x-h265,stream-format=hvc1,"
                      "alignment=au ! rtph265pay name=pay0 pt=96 config-interval=0"),
    "h264-tcp-only": ("h264.mkv", "matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 "
                      "config-interval=-1"),
    "h264-aac": ("h264-aac.mkv", "matroskademux name=d d.video_0 ! queue ! h264parse ! "
                 "rtph264pay name=pay0 pt=96 config-interval=-1 d.audio_0 ! queue ! aacparse ! "
                 "rtpmp4gpay name=pay1 pt=97"),
    "h264-pcma": ("h264-pcma.mkv", "matroskademux name=d d.video_0 ! queue ! h264parse ! "
                  "rtph264pay name=pay0 pt=96 config-interval=-1 d.audio_0 ! queue ! "
                  "rtppcmapay name=pay1 pt=8"),
}
TCP_ONLY = {"h264-tcp-only"}
# Live media (no clip): a camera's picture made as it is sent, so a PLAY's range has
# nothing to seek in.
LIVE = {
    "live": "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,"
            "framerate=25/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 "
            "! rtph264pay name=pay0 pt=96 config-interval=-1",
}


DEMUXERS = ("matroskademux", "wavparse")


def loop_media(factory, media):
    """Plays the media's clip again whenever it ends.

    Before the media prerolls, the demuxer is given a segment seek to the
    clip's start (it keeps the seek until it has read the headers): at the
    clip's end the pipeline then posts SEGMENT_DONE instead of EOS, and a
    further segment seek without flushing starts the clip again while the
    running time goes on. No seek of ours flushes the playing pipeline: a
    flushing seek made on it from outside the server while it plays now and then
    deadlocked gst-rtsp-server 1.22 (a client thread in the stream's sender
    check, the streaming thread in the stream's caps handler, the RTCP thread
    in the server), after which the server answered nothing. The message is
    caught as a sync message (the media watches its bus itself); the seek is
    made from the main loop, not the streaming thread. A PLAY whose range
    starts elsewhere than 0 makes the server seek itself, without the segment
    flag: that client's clip then ends once.
    """
    state = {"pipeline": None}
    it = media.get_element().iterate_recurse()
    demuxer = None
    while True:
        res, element = it.next()
        if res != Gst.IteratorResult.OK:
            break
        if element.get_factory().get_name() in DEMUXERS:
            demuxer = element
    if demuxer is None:
        return
    demuxer.send_event(Gst.Event.new_seek(1.0, Gst.Format.TIME, Gst.SeekFlags.SEGMENT,
                                          Gst.SeekType.SET, 0, Gst.SeekType.NONE, -1))

    def again():
        pipeline = state["pipeline"]
        if pipeline is not None:
            pipeline.seek(1.0, Gst.Format.TIME, Gst.SeekFlags.SEGMENT, Gst.SeekType.SET, 0,
                          Gst.SeekType.NONE, -1)
        return False

    def on_sync(bus, message):
        if message.type == Gst.MessageType.SEGMENT_DONE:
            GLib.idle_add(again)

    def on_prepared(media):
        element = media.get_element()
        pipeline = element.get_parent() if element is not None else None
        if pipeline is None:
            return
        state["pipeline"] = pipeline
        bus = pipeline.get_bus()
        bus.enable_sync_message_emission()
        bus.connect("sync-message", on_sync)

    def on_unprepared(media):
        state["pipeline"] = None

    media.connect("prepared", on_prepared)
    media.connect("unprepared", on_unprepared)


# Media alive at once (each a pipeline with its threads, sockets and files). Clients that come
# and go faster than the server takes their pipelines down must not make it grow without end:
# past the bound a DESCRIBE, SETUP or PLAY is answered 503, as a busy camera answers, and the
# client may come back later.
MAX_MEDIA = 48
# How often sessions that timed out (60 s after their last request) are removed.
CLEANUP_SECONDS = 2


class MediaBound:
    """Counts the server's media from their making to their freeing."""

    def __init__(self, limit):
        self.limit = limit
        self.alive = 0  # self.lock: connections are served on threads of their own
        self.lock = threading.Lock()

    def made(self, factory, media):
        with self.lock:
            self.alive += 1
        media.weak_ref(self.freed)

    def freed(self, *unused):
        with self.lock:
            self.alive -= 1

    def full(self):
        with self.lock:
            return self.alive >= self.limit

    def answer(self, *unused):
        return GstRtsp.RTSPStatusCode.SERVICE_UNAVAILABLE if self.full() else \
            GstRtsp.RTSPStatusCode.OK


def bound_sessions(server, bound):
    """Ends each session with the connection that made it, and bounds the media.

    Every client connection is served on a thread and context of its own: served together in
    one context, the connections' input kept that context busy and the clean-up of the
    connections that had closed (an idle source there) never ran while clients kept coming,
    so their sockets piled up. A session ends with its connection (the suite's clients keep
    theirs open while they play; a UDP stream would otherwise live on for the session's
    timeout)."""
    server.get_thread_pool().set_max_threads(-1)
    pool = server.get_session_pool()
    pool.set_max_sessions(bound.limit)
    GLib.timeout_add_seconds(CLEANUP_SECONDS, lambda: pool.cleanup() >= 0)

    def on_client(server, client):
        # A connection past the bound is not closed from here: the client is served on a
        # context of its own, and a close from the main loop took its connection's streams
        # away under the watch that reads it, which then failed on them in a tight loop (one
        # GLib assertion, tens of gigabytes of log within minutes). Its requests are refused.
        sessions = []
        client.connect("new-session", lambda c, session: sessions.append(session))

        def closed(c):
            for session in sessions:
                pool.remove(session)
            sessions.clear()

        client.connect("closed", closed)
        for request in ("pre-describe-request", "pre-setup-request", "pre-play-request"):
            client.connect(request, bound.answer)

    server.connect("client-connected", on_client)


class LogBound:
    """Bounds what the process writes to its standard error stream (GLib's and GStreamer's
    warnings and assertions, Python's own): the stream goes through a pipe to a thread that
    writes each line (less its process number and time, which differ between repeats) at most
    REPEATS times and LIMIT bytes in all to where the stream went before, and counts what it
    holds back. A process that writes more than STORM lines a second for STORM_SECONDS
    seconds in a row is caught in a loop of errors: it says so and ends (status 70), so that
    a test meets a server that is gone instead of one that fills the disk."""

    REPEATS = 3
    LIMIT = 256 * 1024
    STORM = 2000
    STORM_SECONDS = 3
    KINDS = 4096  # texts told apart
    VARYING = re.compile(rb"^\((?:[^():]*):\d+\): |\d\d:\d\d:\d\d\.\d+: ")

    def __init__(self):
        self.out = os.dup(2)
        read, write = os.pipe()
        os.dup2(write, 2)
        os.close(write)
        sys.stderr = os.fdopen(2, "w", buffering=1, closefd=False)
        self.input = os.fdopen(read, "rb")
        self.seen = {}
        self.written = 0
        self.held = 0
        threading.Thread(target=self.run, daemon=True).start()

    def write(self, data):
        self.written += len(data)
        try:
            os.write(self.out, data)
        except OSError:
            pass

    def run(self):
        second, lines, loud = int(time.monotonic()), 0, 0
        for line in self.input:
            now = int(time.monotonic())
            if now != second:
                loud = loud + 1 if lines > self.STORM and now == second + 1 else 0
                second, lines = now, 0
            lines += 1
            if loud >= self.STORM_SECONDS:
                self.write(b"rtspserver: more than %d lines a second for %d seconds, a loop of "
                           b"errors: ending\n" % (self.STORM, self.STORM_SECONDS))
                os._exit(70)
            key = self.VARYING.sub(b"", line.strip())
            if not key:
                continue
            times = self.seen.get(key, 0) + 1
            if times == 1 and len(self.seen) >= self.KINDS:
                times = self.REPEATS + 1  # lines of ever new texts: held back as repeats are
            else:
                self.seen[key] = times
            if times > self.REPEATS or self.written + len(line) > self.LIMIT:
                self.held += 1
                continue
            self.write(line)

    def close(self):
        if self.held:
            self.write(b"rtspserver: %d lines held back (repeats and past %d bytes)\n" %
                       (self.held, self.LIMIT))


def main():
    log = LogBound()
    try:
        return serve()
    finally:
        log.close()


def serve():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--clips", required=True)
    ap.add_argument("--auth", choices=["none", "basic", "digest"], default="none")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--address", default="127.0.0.1",
                    help="address to listen on; other than loopback only inside a test's own "
                         "network namespace")
    ap.add_argument("--loop", action="store_true",
                    help="play every clip again from its start when it ends")
    ap.add_argument("--multicast", action="store_true",
                    help="stream to the groups 224.3.0.0-224.3.0.10 (ports 5000-5010)")
    args = ap.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address(args.address)
    server.set_service(str(args.port))

    if args.auth != "none":
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if args.auth == "basic":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(args.user, args.password), token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(args.user, args.password, token)
        server.set_auth(auth)

    bound = MediaBound(MAX_MEDIA)
    bound_sessions(server, bound)

    launches = dict(("/" + name, "( %s )" % chain) for name, chain in LIVE.items())
    for name, (clip, chain) in PIPELINES.items():
        path = os.path.join(args.clips, clip)
        if os.path.exists(path):
            launches["/" + name] = "( filesrc location=%s ! %s )" % (path, chain)
    mounts = server.get_mount_points()
    for mount, launch in launches.items():
        name = mount[1:]
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch)
        factory.set_shared(False)
        if name in TCP_ONLY:
            factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
        if args.multicast:
            pool = GstRtspServer.RTSPAddressPool()
            pool.add_range("224.3.0.0", "224.3.0.10", 5000, 5010, 16)
            factory.set_address_pool(pool)
            factory.set_protocols(GstRtsp.RTSPLowerTrans.UDP_MCAST)
        if args.auth != "none":
            factory.add_role_from_structure(Gst.Structure.new_from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
        factory.connect("media-configure", bound.made)
        if args.loop:
            factory.connect("media-configure", loop_media)
        mounts.add_factory(mount, factory)

    if server.attach(None) == 0:
        print("ERROR attach failed", flush=True)
        return 1
    print("PORT %d" % server.get_bound_port(), flush=True)

    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
