#!/usr/bin/python3
"""Remote playback over P2P and the local storage members, through a real Chromium page.

Run by CTest inside `unshare -n` (root): p2p_peers.py starts a P2P server, the simulated newp2p
platform and a camera with a day of recordings on a LAN of the test's own namespaces; the host
and the page's server listen on 127.0.0.1; the host's native window is on an Xvfb display of
the test's own, where the test takes screenshots and clicks with xdotool.

    p2p_playback_chromium_test.py HOST_BINARY BIN_DIR WEB_DIR PAGE_DIR OUT_DIR MODULE_DIR

The page (page/playback.html) logs in, searches 2026-01-01 (FinishSearch(1)) and the test
waits for the recording's pictures in the live view and for the play position to run on
(the control's trace lines in debug.log); an empty day gives FinishSearch(0) and no span; a
click on a span of the time line seeks (the position jumps to the clicked time). Then the
storage members list, page, search and delete records and captures made with ffmpeg in the
storage folder, ClickPicToPlay shows a record's pictures, and DeleteFilePath closes and
deletes it. Screenshots (English, then Chinese) go to OUT_DIR.

Exits 77 (skipped) when chromium, Xvfb, xdotool, ffmpeg or root is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p2p_peers import P2PPeers  # noqa: E402
from page_rig import (exit_code, PageRig, missing, screenshot, storage_settings, verdict,  # noqa: E402
                      wait_pictures, wait_until)

SCREEN = (1280, 1024)
CONTROL = (1000, 600)  # SetControlWidthAndHeight(998, 600) stores 1000 x 600
# Where the layout file puts the live view and the playback time line at this width (the
# layout is drawn for 1920 pixels and scaled by the control's width).
LIVE = (100, 60, 800, 330)         # x, y, width, height inside the live view
TIMELINE_Y = (427 + 28, 427 + 48)  # the span band of the time line's row


class Steps:
    """The page posts /step {name, data} and waits; the test answers when it has looked."""

    def __init__(self):
        self.cv = threading.Condition()
        self.posted = {}
        self.answers = {}

    def page_arrives(self, request, timeout=300):
        name, data = request.get('name'), request.get('data', {})
        with self.cv:
            self.posted[name] = data
            self.cv.notify_all()
            self.cv.wait_for(lambda: name in self.answers, timeout)
            return self.answers.get(name, {})

    def wait(self, name, timeout):
        with self.cv:
            if not self.cv.wait_for(lambda: name in self.posted, timeout):
                raise RuntimeError(f'the page did not reach step {name}')
            return self.posted[name]

    def answer(self, name, data=None):
        with self.cv:
            self.answers[name] = data or {}
            self.cv.notify_all()


class Screen:
    def __init__(self, display, out_dir):
        self.display = display
        self.out_dir = out_dir

    def shot(self, name):
        return screenshot(self.display, os.path.join(self.out_dir, name))

    def pixels(self, path):
        raw = subprocess.run(['convert', path, '-depth', '8', 'rgb:-'], capture_output=True).stdout
        return raw if len(raw) == SCREEN[0] * SCREEN[1] * 3 else b''

    def red_columns(self, path):
        """x of the time line's span columns (red spans: red high, green and blue low)."""
        raw = self.pixels(path)
        xs = []
        if not raw:
            return xs
        y = (TIMELINE_Y[0] + TIMELINE_Y[1]) // 2 - 6  # the upper, brighter part of a span
        for x in range(CONTROL[0]):
            i = (y * SCREEN[0] + x) * 3
            r, g, b = raw[i], raw[i + 1], raw[i + 2]
            if r > 120 and g < 60 and b < 60:
                xs.append(x)
        return xs

    def wait_pictures(self, name, deadline):
        _, counts = wait_pictures(self.display, os.path.join(self.out_dir, name), [LIVE],
                                  deadline)
        return counts[0] if counts else 0


def positions(state_dir):
    """The remote play positions the control traced, in order."""
    found = []
    for root, _, files in os.walk(state_dir):
        for f in files:
            if f.endswith('.log'):
                with open(os.path.join(root, f), errors='replace') as fh:
                    found += re.findall(r'remote play position (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)',
                                        fh.read())
    return found


def log_lines(state_dir):
    """The control's log lines so far, in order, but the play positions."""
    lines = []
    for root, _, files in os.walk(state_dir):
        for f in sorted(files):
            if f.endswith('.log'):
                with open(os.path.join(root, f), errors='replace') as fh:
                    lines += [l.rstrip('\n') for l in fh if 'remote play position' not in l]
    return lines


def make_storage(store, outside):
    def video(path, seconds):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tmp = path + '.mp4'
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                        f'testsrc2=size=320x240:rate=25', '-t', str(seconds), '-pix_fmt',
                        'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast', '-bf', '0', '-g',
                        '25', tmp], check=True)
        os.rename(tmp, path)

    def jpeg(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                        'testsrc2=size=160x120', '-frames:v', '1', path], check=True)

    video(os.path.join(store, 'RecordFiles', '2026-01-01', 'camT-100000-100006.avi'), 6)
    video(os.path.join(store, 'RecordFiles', '2026-01-02', 'camT-110000-110004.avi'), 4)
    jpeg(os.path.join(store, 'CaptureFiles', '2026-01-01', 'camT-100500.jpg'))
    jpeg(os.path.join(store, 'CaptureFiles', '2026-01-02', 'camT-110500.jpg'))
    jpeg(outside)


def main():
    host_bin, bin_dir, web_dir, page_dir, out_dir, module_src = sys.argv[1:7]
    skip = missing(('chromium', 'Xvfb', 'xdotool', 'ip', 'ffmpeg', 'convert', 'import'))
    if skip:
        return skip
    os.makedirs(out_dir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='plugra_p2p_playback_')
    rig = PageRig(tmp)
    peers = P2PPeers(bin_dir, tmp, recordings=48, day_start=P2PPeers.DAY)
    checks = []

    def check(name, ok, detail=''):
        checks.append({'name': name, 'ok': bool(ok), 'detail': str(detail)})

    try:
        values = peers.start()
        store = os.path.join(tmp, 'store')
        outside = os.path.join(tmp, 'outside.jpg')
        config = os.path.join(tmp, 'config')
        storage_settings(config, store)
        module = os.path.join(tmp, 'module')
        shutil.copytree(module_src, module)

        display = rig.start_xvfb(f'{SCREEN[0]}x{SCREEN[1]}')
        screen = Screen(display, out_dir)
        steps = Steps()
        rig.serve(page_dir, web_dir, 'playback.html', step=steps.page_arrives)
        # The page's files: its origin's folder of the storage folder.
        files = rig.files(store)
        make_storage(files, outside)
        state = os.path.join(tmp, 'state')
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp, TZ='UTC',
                   XDG_STATE_HOME=state, NEWP2P_CONFIG=values['newp2p_config'],
                   SUITE_AUDIO_DEVICE='null')
        ws_port = rig.start_host(host_bin, config, module, env)
        query = '&'.join(f'{k}={v}' for k, v in {
            'ws': ws_port, 'puser': values['platform_user'], 'paddr': values['platform_address'],
            'dev': values['device_id'], 'duser': values['device_user'],
            'dpwd': values['device_password'], 'store': store, 'outside': outside,
            'capbytes': os.path.getsize(os.path.join(files, 'CaptureFiles', '2026-01-02',
                                                     'camT-110500.jpg'))}.items())
        rig.open_page(f'playback.html?{query}', env)

        # Deadlines bound a failing run only: the platform log-in, the P2P sessions and
        # Chromium's start take seconds on a loaded machine.
        steps.wait('searched', 180)
        colours = screen.wait_pictures('playback_en.png', 60)
        check('the recording plays in the live view', colours > 100, f'{colours} colours')
        moved = wait_until(lambda: len(set(positions(state))) >= 3, 30)
        check('the play position runs on', moved, positions(state)[-5:])
        spans = screen.red_columns(screen.shot('playback_en.png'))
        check('the day\'s recordings are spans on the time line', len(spans) > 40, len(spans))
        # A click on a span about the middle of the day seeks there.
        runs = []
        for x in sorted(set(spans)):
            if runs and x == runs[-1][-1] + 1:
                runs[-1].append(x)
            else:
                runs.append([x])
        target = runs[len(runs) // 2] if runs else [CONTROL[0] // 2]
        x = target[len(target) // 2]
        y = (TIMELINE_Y[0] + TIMELINE_Y[1]) // 2
        before = len(positions(state))
        logged = len(log_lines(state))
        subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'], env=env,
                       check=True)
        # Recording k of the day (one every 1800 s, each at most 600 s) is the k-th span.
        k = runs.index(target) if target in runs else -1
        first, last = k * 1800, k * 1800 + 600

        def in_span():
            got = [int(p[11:13]) * 3600 + int(p[14:16]) * 60 + int(p[17:19])
                   for p in positions(state)[before:]]
            return len([t for t in got if first <= t <= last]) >= 2

        sought = len(runs) == 48 and wait_until(in_span, 30)
        # A failed seek says what the control and the P2P library logged since the click (a
        # seek's answer, a play that ended, a status), to tell a fault of theirs from the test's.
        since = '' if sought else '; logged since the click: ' + ' / '.join(
            log_lines(state)[logged:][-12:])
        check('a click on a span seeks into that recording, and the position runs on', sought,
              f'x={x}, span {k} of {len(runs)}, positions after: {positions(state)[before:][-3:]}'
              + since)
        screen.shot('seek_after.png')
        steps.answer('searched')

        steps.wait('empty', 120)
        check('an empty day leaves the time line empty',
              wait_until(lambda: not screen.red_columns(screen.shot('playback_empty.png')), 10), '')
        steps.answer('empty')

        data = steps.wait('capture_deleted', 120)
        check('the listed capture is deleted', data.get('capture') and not os.path.exists(
            os.path.join(files, 'CaptureFiles', '2026-01-01', 'camT-100500.jpg')), data)
        check('the file outside the folder stays', os.path.exists(outside), outside)
        steps.answer('capture_deleted')

        steps.wait('local_play', 60)
        colours = screen.wait_pictures('local_play.png', 60)
        check('ClickPicToPlay shows the record in the live view', colours > 100,
              f'{colours} colours')
        steps.answer('local_play')

        steps.wait('record_deleted', 60)
        record = os.path.join(files, 'RecordFiles', '2026-01-01', 'camT-100000-100006.avi')
        check('DeleteFilePath closes and deletes the playing record', not os.path.exists(record),
              record)
        steps.answer('record_deleted')

        steps.wait('chinese', 180)
        wait_until(lambda: len(screen.red_columns(screen.shot('playback_zh.png'))) > 40, 30)
        steps.answer('chinese')

        page_checks = rig.wait_result(120)
        if page_checks is None:
            return 1
        return verdict(page_checks + checks, 20)
    finally:
        rig.close()
        peers.close()
        if os.environ.get('PLUGRA_KEEP'):
            print('kept', tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(exit_code(main))
