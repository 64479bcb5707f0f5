#!/usr/bin/python3
"""Pages that come and go share one plugra-host: a real Chromium page keeps its control while
pages in its frames connect their own, play, release, open a modal window and leave.

Run by CTest inside `unshare -n` as root: p2p_peers.py puts a P2P server, the simulated newp2p
platform and a camera on a LAN of the test's own namespaces; page/pages.html (with
page/child.html in its frames) drives the controls through plugra.js. This program answers the
page's steps (POST /step): the P2P log-in values; the control windows on the X display
(xdotool: where they lie, that none covers another, that they show the camera and that a
picture goes on); the camera's PTZ log; the platform falling silent; the folder picker and the
full-screen view shown and closed with their page; and that the host still runs. Last, pages of
the site up to the host's bound: one more is refused with the host's reason ('too-many').

    pages_chromium_test.py HOST_BINARY BIN_DIR WEB_DIR PAGE_DIR OUT_DIR MODULE_DIR

Screenshots go to OUT_DIR (pages_playing.png, pages_picker.png, pages_fullscreen.png). About
60 s: two P2P plays, the platform's loss (the client notices a silent platform after 6 s) and
the two modal windows.

Exits 77 (skipped) when chromium, Xvfb, xdotool, ffmpeg or root is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p2p_peers import P2PPeers  # noqa: E402
from page_rig import (exit_code, Display, PageRig, missing, print_trace, verdict,  # noqa: E402
                      wait_pictures, wait_until)

SCREEN = (1920, 1080)
PICKER_TITLE = '选择保存路径'


def overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def main():
    host_bin, bin_dir, web_dir, page_dir, out_dir, module_src = sys.argv[1:7]
    skip = missing(('chromium', 'Xvfb', 'ip', 'ffmpeg', 'convert', 'xdotool'))
    if skip:
        return skip

    os.makedirs(out_dir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='plugra_pages_')
    rig = PageRig(tmp)
    peers = P2PPeers(bin_dir, tmp)
    try:
        values = peers.start()
        display_name = rig.start_xvfb(f'{SCREEN[0]}x{SCREEN[1]}')
        env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM='xcb', HOME=tmp, TZ='UTC',
                   XDG_STATE_HOME=os.path.join(tmp, 'state'),
                   NEWP2P_CONFIG=values['newp2p_config'], SUITE_AUDIO_DEVICE='null')
        display = None

        def alive():
            return rig.host.poll() is None

        def step(request):
            name = request.get('name')
            data = request.get('data', {})
            if name == 'values':
                return P2PPeers.page_values(values)
            if name == 'windows':
                # Each control window keeps clear of the others (the screen has room).
                ok = wait_until(lambda: len(display.controls()) == data['count'], 30)
                found = display.controls()
                crossing = [(a, b) for i, a in enumerate(found) for b in found[i + 1:]
                            if overlaps(a, b)]
                return {'ok': ok and not crossing, 'detail': f'{found}, overlapping {crossing}'}
            if name == 'playing':
                ok, counts = wait_pictures(display_name, display.shot_path,
                                           lambda: [display.video_box(s) or (0, 0, 1, 1)
                                                    for s in data['sizes']], 60)
                display.shot(os.path.join(out_dir, 'pages_playing.png'))
                return {'ok': ok, 'detail': f'{counts} colours'}
            if name == 'moving':
                # New pictures keep coming: the view shows several different ones.
                seen = set()

                def moved():
                    box = display.video_box(data['size'])
                    if box:
                        display.shot()
                        seen.add(display.signature(box))
                    return len(seen) >= 4
                ok = wait_until(moved, 30)
                return {'ok': ok, 'detail': f'{len(seen)} different pictures'}
            if name == 'ptz':
                ok = wait_until(lambda: peers.ptz_lines() == data['want'], 20)
                return {'ok': ok, 'detail': peers.ptz_lines()}
            if name == 'platform':
                if data['pause']:
                    peers.pause_platform()
                else:
                    peers.resume_platform()
                return {'ok': True}
            if name == 'picker':
                def shown():
                    return any(w[0] == PICKER_TITLE for w in display.windows())
                if data['open']:
                    ok = wait_until(shown, 60)
                    display.shot(os.path.join(out_dir, 'pages_picker.png'))
                else:
                    ok = wait_until(lambda: not shown(), 30) and alive()
                return {'ok': ok, 'detail': f'host running: {alive()}, {display.windows()}'}
            if name == 'fullscreen':
                def shown():
                    return any((w[3], w[4]) == SCREEN for w in display.windows())
                if data['open']:
                    # A double click on the single view; again while no view comes (two clicks
                    # far apart on a loaded machine are no double click).
                    def opened():
                        box = display.video_box(data['size'])
                        if box and not shown():
                            x, y, w, h = box
                            subprocess.run(['xdotool', 'mousemove', '--sync', str(x + w // 2),
                                            str(y + h // 2), 'click', '--repeat', '2',
                                            '--delay', '80', '1'], env=display.env)
                        return wait_until(shown, 5)
                    ok = wait_until(opened, 60)
                    display.shot(os.path.join(out_dir, 'pages_fullscreen.png'))
                else:
                    ok = wait_until(lambda: not shown(), 30) and alive()
                return {'ok': ok, 'detail': f'host running: {alive()}, {display.windows()}'}
            return {'ok': False, 'detail': f'unknown step {name}'}

        rig.serve(page_dir, web_dir, 'pages.html', step=step, also=('child.html',))
        ws_port = rig.start_host(host_bin, tmp, module_src, env)
        display = Display(display_name, rig.host, tmp)
        rig.open_page(f'pages.html?ws={ws_port}&dead={rig.closed_port()}', env)
        # The deadline only bounds a failing run.
        checks = rig.wait_result(300)
        if checks is None:
            return 1
        checks.append({'name': 'the host runs on', 'ok': alive(), 'detail': ''})
        failed = verdict(checks, 29)
        if failed:
            print_trace(os.path.join(tmp, 'state'))
        return failed
    finally:
        rig.close()
        peers.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(exit_code(main))
