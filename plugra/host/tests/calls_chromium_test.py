#!/usr/bin/python3
"""Every call of a real Chromium page settles, and a local client that holds the host's
connections waiting for a head keeps no page out.

Run by CTest inside `unshare -n` (loopback only) as root. The page (page/calls.html) calls the
control through plugra.js with texts the host cannot take as they are (a name cut with slice()
inside an emoji, half a surrogate pair in each place a text goes, a value JSON cannot write,
arrays nested past the host's depth): each call settles at once, refused with its reason, and
the control serves on; a page of the site in a sandboxed frame is told that such a frame cannot
be served; the same texts on a WebSocket of the page's own are answered by the host with their
ids. Then this program, as another local client, holds as many connections waiting
for their request head as the host lets wait (16 made, renewed as the host drops them; the host
keeps one program's share) while the page connects again through plugra.js and is served.

    calls_chromium_test.py HOST_BINARY WEB_DIR PAGE_DIR MODULE_DIR

About 5 s. Exits 77 (skipped) when chromium, Xvfb, ip or root is missing.
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_rig import PageRig, exit_code, missing  # noqa: E402

# BridgeServer::kMaxHandshakes: the connections the host lets wait for their head.
WAITING_HEADS = 16


class HeldHeads:
    """Connections to the host that never send a head, each renewed once the host drops it, on
    a thread of their own until stop()."""

    def __init__(self, port):
        self.port = port
        self.renewed = 0
        self.failed = ''
        self._stop = threading.Event()
        self._socks = [self._one() for _ in range(WAITING_HEADS)]
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _one(self):
        return socket.create_connection(('127.0.0.1', self.port))

    def _run(self):
        try:
            while not self._stop.is_set():
                ready, _, _ = select.select(self._socks, [], [], 0.05)
                for s in ready:
                    s.close()
                    self._socks[self._socks.index(s)] = self._one()
                    self.renewed += 1
        except OSError as e:
            self.failed = str(e)

    def stop(self):
        self._stop.set()
        self._thread.join()
        for s in self._socks:
            s.close()
        return {'ok': not self.failed and len(self._socks) == WAITING_HEADS,
                'detail': f'{self.renewed} renewed {self.failed}'}


def main():
    host_bin, web_dir, page_dir, module_dir = sys.argv[1:5]
    skip = missing(('chromium', 'Xvfb', 'ip'))
    if skip:
        return skip
    tmp = tempfile.mkdtemp(prefix='plugra_calls_')
    rig = PageRig(tmp)
    held = {}
    try:
        subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)
        display = rig.start_xvfb('1024x768')
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp,
                   XDG_STATE_HOME=os.path.join(tmp, 'state'))
        ports = {}

        def step(request):
            name = request.get('name')
            if name == 'hold-heads':
                held['heads'] = HeldHeads(ports['ws'])
                return {'ok': True, 'detail': ''}
            if name == 'release-heads' and 'heads' in held:
                return held.pop('heads').stop()
            return {'ok': False, 'detail': f'unknown step {name}'}

        rig.serve(page_dir, web_dir, 'calls.html', step=step, also=('child.html',))
        ports['ws'] = rig.start_host(host_bin, tmp, module_dir, env)
        rig.open_page(f'calls.html?ws={ports["ws"]}', env)
        return rig.outcome(120, 21, os.path.join(tmp, 'state'))
    finally:
        if 'heads' in held:
            held.pop('heads').stop()
        rig.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(exit_code(main))
