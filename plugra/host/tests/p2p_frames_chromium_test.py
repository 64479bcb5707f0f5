#!/usr/bin/python3
"""Pages in frames of a real Chromium page, each with a control of its own on the one
plugra-host, share the P2P client and the device log-in of the simulated camera; the page
(page/login.html or page/leave.html, with page/driven.html in its frames and
page/driven_pages.js driving them) logs them in through plugra.js, plays and makes them leave.

- login.html: only the same device id, user and password join a running log-in; a wrong
  password and another device's id are refused and get no stream and no PTZ; a failed page left
  open blocks no other page's log-in; a page that joined and leaves logs nobody out, the last one
  out logs out. About 30 s.
- leave.html: pages that leave while their play is still starting leave no stream, thread or
  descriptor behind, beside a page that keeps its stream. About 30 s.
- platform.html: the client holds the platform of the page that made it: a page naming another
  platform first (an address where nothing answers, another P2P server's address, another
  platform user) does not decide where the right page's plays go; the right page is refused at
  once and plays once that page has left. About 30 s.

Run by CTest inside `unshare -n` as root: p2p_peers.py puts a P2P server, the simulated newp2p
platform and a camera on a LAN of the test's own namespaces. This program answers the page's
steps (POST /step): the log-in values; the camera's counts (control and media sessions served
now) and PTZ log; the host's threads and open descriptors (a baseline, then waited for until
they are back to it once the host's control windows, xdotool, are down to the pages left); the
controls the host has ended (its trace, "page N its control ended"). Each
wait ends when its condition holds; the deadlines only bound a
failing run.

    p2p_frames_chromium_test.py PAGE PLANNED_CHECKS HOST_BINARY BIN_DIR WEB_DIR PAGE_DIR MODULE_DIR

Exits 77 (skipped) when chromium, Xvfb, xdotool, ffmpeg or root is missing.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p2p_peers import P2PPeers  # noqa: E402
from page_rig import exit_code, Display, PageRig, missing, trace_lines, wait_until  # noqa: E402


def entries(path):
    """Entries of a /proc folder; 0 when the process is gone."""
    try:
        return len(os.listdir(path))
    except OSError:
        return 0


def main():
    page, planned = sys.argv[1], int(sys.argv[2])
    host_bin, bin_dir, web_dir, page_dir, module_src = sys.argv[3:8]
    skip = missing(('chromium', 'Xvfb', 'ip', 'ffmpeg', 'xdotool'))
    if skip:
        return skip

    tmp = tempfile.mkdtemp(prefix='plugra_frames_')
    rig = PageRig(tmp)
    peers = P2PPeers(bin_dir, tmp)
    try:
        values = peers.start()
        display = rig.start_xvfb('1280x1024')
        state = os.path.join(tmp, 'state')
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp,
                   XDG_STATE_HOME=state,
                   NEWP2P_CONFIG=values['newp2p_config'], SUITE_AUDIO_DEVICE='null')
        baseline = {}
        screen = None  # the host's windows, once it runs

        def host_counts():
            pid = rig.host.pid
            return {'threads': entries(f'/proc/{pid}/task'),
                    'descriptors': entries(f'/proc/{pid}/fd')}

        def step(request):
            name = request.get('name')
            data = request.get('data', {})
            if name == 'values':
                return P2PPeers.page_values(values)
            if name == 'camera':
                # A session the client closes ends at the camera a moment later.
                want = data['want']

                def counts():
                    stats = peers.camera_stats()
                    return {k: stats.get(k) for k in want}
                ok = wait_until(lambda: counts() == want, 60)
                return {'ok': ok, 'detail': f'{counts()} (all: {peers.camera_stats()})'}
            if name == 'ptz':
                ok = wait_until(lambda: peers.ptz_lines() == data['want'], 30)
                return {'ok': ok, 'detail': peers.ptz_lines()}
            if name == 'ended':
                # The host ends a leaving page's control from its event loop, a moment after
                # the page's connection closed.
                ok = wait_until(lambda: len(trace_lines(state, 'its control ended'))
                                >= data['count'], 60)
                return {'ok': ok, 'detail': trace_lines(state, 'its control ended')}
            if name == 'baseline':
                baseline.update(host_counts())
                return {'ok': True, 'detail': baseline}
            if name == 'settled':
                # Once the host has destroyed the pages' controls (their windows are gone, their
                # workers joined), a play they left running still has its thread. A joined
                # thread and a closed descriptor leave /proc a moment after their stop returned.
                gone = wait_until(lambda: len(screen.windows()) == data['windows'], 60)

                def back():
                    now = host_counts()
                    return all(0 < now[k] <= baseline[k] for k in baseline)
                ok = gone and wait_until(back, 60)
                return {'ok': ok, 'detail': f'{host_counts()}, baseline {baseline}, '
                                            f'{len(screen.windows())} control windows'}
            return {'ok': False, 'detail': f'unknown step {name}'}

        rig.serve(page_dir, web_dir, page, step=step, also=('driven.html', 'driven_pages.js'))
        ws_port = rig.start_host(host_bin, tmp, module_src, env)
        screen = Display(display, rig.host, tmp)
        rig.open_page(f'{page}?ws={ws_port}', env)
        return rig.outcome(400, planned, state)
    finally:
        rig.close()
        peers.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(exit_code(main))
