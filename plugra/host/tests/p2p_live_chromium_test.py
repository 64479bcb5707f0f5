#!/usr/bin/python3
"""A real Chromium page plays the simulated P2P camera live through plugra.js and plugra-host.

Run by CTest inside `unshare -n` as root: p2p_peers.py puts a P2P server, the simulated newp2p
platform and a camera on a LAN of the test's own namespaces; the page (page/p2p_live.html) logs
the control in (StartNewp2p), plays the camera in the single view (AutoPlay) and in four panes
(MultiScreenAutoPlay, StartPlay), and asks this program through POST /step for what a page
cannot do: real clicks on the control's tool bar (xdotool: the stream 0 button, record, capture),
screenshots of the X display (the pictures must show where the views lie), the camera's PTZ log,
the recorded and captured files (ffprobe, and the capture compared with the camera's picture),
and the camera falling silent (SIGSTOP).

    p2p_live_chromium_test.py HOST_BINARY BIN_DIR WEB_DIR PAGE_DIR OUT_DIR MODULE_DIR

Screenshots go to OUT_DIR (p2p_single_en.png, p2p_recording_en.png, p2p_quad_en.png,
p2p_single_zh.png, p2p_quad_zh.png, p2p_combined_zh.png, p2p_loading_zh.png). About 90 s: the
recording lasts until it holds 30 pictures, and the silent camera's start waits for the client
to give up. A start the interface refuses (the client released) is told -2 at once.

Exits 77 (skipped) when chromium, Xvfb, xdotool, ffmpeg or root is missing.
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p2p_peers import P2PPeers  # noqa: E402
from page_rig import (exit_code, PageRig, colours, missing, print_trace, screenshot,  # noqa: E402
                      storage_settings, verdict, wait_pictures, wait_until)

# The control's size as the page sets it (958 + 2 wide) and where the shipped layout puts the
# views and the tool bar in it (values of SkinAlterLini/Login.ini halved: 960 / 1920).
WIDTH, HEIGHT = 960, 560
VIEW = (20, 30, 920, 470)  # x, y, width, height of the live view and the four-pane view
TOOL = (20, 500, 920, 40)  # the play tool bar
BUTTON_PERCENT = {'capture': 7, 'record': 13, 'stream2': 50, 'stream1': 60, 'stream0': 69}


def pane_rects():
    x, y, w, h = VIEW
    pw, ph = (w - 18) // 2, (h - 18) // 2
    return [(x + (6 if i % 2 == 0 else pw + 12), y + (6 if i < 2 else ph + 12), pw, ph)
            for i in range(4)]


class Screen:
    def __init__(self, display, host_pid, tmp):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self.host_pid = host_pid
        self.shot_path = os.path.join(tmp, 'screen.png')

    def origin(self):
        """The control window's top-left corner on the screen."""
        out = subprocess.run(['xwininfo', '-root', '-children'], env=self.env,
                             capture_output=True, text=True).stdout
        for m in re.finditer(r'(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', out):
            if (int(m[1]), int(m[2])) == (WIDTH, HEIGHT):
                return int(m[3]), int(m[4])
        return 0, 0

    def shot(self, path=None):
        return screenshot(self.display, path or self.shot_path)

    def on_screen(self, rect):
        """A rectangle of the control, 4 pixels in from its edges, on the screen."""
        ox, oy = self.origin()
        x, y, w, h = rect
        return (ox + x + 4, oy + y + 4, w - 8, h - 8)

    def colours(self, rect):
        return colours(self.shot_path, self.on_screen(rect))

    def wait_pictures(self, rects, seconds=30):
        """Waits until every rectangle shows the moving test picture (many colours)."""
        return wait_pictures(self.display, self.shot_path,
                             lambda: [self.on_screen(r) for r in rects], seconds)

    def save_window(self, path):
        ox, oy = self.origin()
        self.shot()
        subprocess.run(['convert', self.shot_path, '-crop', f'{WIDTH}x{HEIGHT}+{ox}+{oy}',
                        '+repage', path], check=True)

    def click_button(self, name):
        ox, oy = self.origin()
        x, y, w, h = TOOL
        bx = ox + x + w * BUTTON_PERCENT[name] // 100 + 12
        by = oy + y + h // 2 - 15 + 12
        subprocess.run(['xdotool', 'mousemove', '--sync', str(bx), str(by), 'click', '1'],
                       env=self.env, check=True)


def probe(path):
    out = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-show_entries',
                          'stream=codec_name,width,height,nb_read_frames', '-of', 'json', path],
                         capture_output=True, text=True)
    streams = json.loads(out.stdout or '{}').get('streams', [])
    return streams[0] if streams else {}


def recording_frames(storage):
    """The most pictures a recording under the storage folder holds now (the one being written
    has its start's name, NAMET-HHMMSS.avi, until it ends)."""
    most = 0
    for folder, _, files in os.walk(storage):
        for f in files:
            if f.endswith('.avi'):
                most = max(most, int(probe(os.path.join(folder, f)).get('nb_read_frames', 0)))
    return most


def closest_frame(picture, clip, tmp):
    """The smallest normalised RMSE between the picture and the frames of the clip."""
    frames = os.path.join(tmp, 'frames')
    if not os.path.isdir(frames):
        os.makedirs(frames)
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', clip,
                        os.path.join(frames, 'f%03d.png')], check=True)
    best = 1.0
    for frame in sorted(glob.glob(os.path.join(frames, '*.png'))):
        out = subprocess.run(['compare', '-metric', 'RMSE', picture, frame, 'null:'],
                             capture_output=True, text=True)
        m = re.search(r'\(([\d.e-]+)\)', out.stderr)
        if m:
            best = min(best, float(m[1]))
    return best


def main():
    host_bin, bin_dir, web_dir, page_dir, out_dir, module_src = sys.argv[1:7]
    skip = missing(('chromium', 'Xvfb', 'ip', 'ffmpeg', 'ffprobe', 'convert', 'compare',
                    'xdotool', 'xwininfo'))
    if skip:
        return skip

    os.makedirs(out_dir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='plugra_p2p_live_')
    rig = PageRig(tmp)
    peers = P2PPeers(bin_dir, tmp)
    try:
        values = peers.start()
        storage = storage_settings(tmp, os.path.join(tmp, 'storage'))

        display = rig.start_xvfb('1024x768')
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp, TZ='UTC',
                   XDG_STATE_HOME=os.path.join(tmp, 'state'),
                   NEWP2P_CONFIG=values['newp2p_config'], SUITE_AUDIO_DEVICE='null')
        screen = None
        silent_at = [0.0]

        def step(request):
            name = request.get('name')
            data = request.get('data', {})
            lang = 'zh' if data.get('lang') == 1 else 'en'
            if name == 'values':
                return P2PPeers.page_values(values)
            if name == 'single':
                ok, counts = screen.wait_pictures([VIEW])
                screen.save_window(os.path.join(out_dir, f"p2p_{data.get('name', 'single')}_{lang}.png"))
                return {'ok': ok, 'detail': f'{counts} colours'}
            if name == 'quad':
                ok, counts = screen.wait_pictures(pane_rects())
                screen.save_window(os.path.join(out_dir, f'p2p_quad_{lang}.png'))
                return {'ok': ok, 'detail': f'{counts} colours'}
            if name == 'switch':
                screen.click_button('stream0')
                return {'ok': True}
            if name == 'ptz':
                want = ['ptz 0 21', 'ptz 0 3']
                ok = wait_until(lambda: peers.ptz_lines() == want, 15)
                return {'ok': ok, 'detail': peers.ptz_lines()}
            if name == 'record':
                screen.click_button('record')
                # The recording's length: until the file being written holds more pictures
                # than the files check asks for, however slowly they come (a fixed 3 s held 17
                # on a loaded machine under the thread sanitizer); the tool bar shows its time.
                recorded = wait_until(lambda: recording_frames(storage) >= 30, 120)
                screen.save_window(os.path.join(out_dir, 'p2p_recording_en.png'))
                screen.click_button('record')
                screen.click_button('capture')
                return {'ok': recorded, 'detail': f'{recording_frames(storage)} pictures recorded'}
            if name == 'files':
                return check_files(storage, values, tmp)
            if name == 'silence':
                peers.pause_camera()
                silent_at[0] = time.monotonic()
                return {'ok': True}
            if name == 'loading':
                # The animation's orange dots in the middle of the live view, two frames apart.
                x, y, w, h = VIEW
                middle = (x + w // 2 - 24, y + h // 2 - 24, 48, 48)
                time.sleep(1)
                screen.save_window(os.path.join(out_dir, 'p2p_loading_zh.png'))
                first = screen.colours(middle)
                time.sleep(0.15)
                changed = False
                end = time.monotonic() + 5
                before = open(screen.shot(), 'rb').read()
                while time.monotonic() < end and not changed:
                    time.sleep(0.1)
                    changed = open(screen.shot(), 'rb').read() != before
                return {'ok': first > 4 and changed, 'detail': f'{first} colours, moving {changed}'}
            if name == 'resume':
                peers.resume_camera()
                return {'ok': True}
            return {'ok': False, 'detail': f'unknown step {name}'}

        rig.serve(page_dir, web_dir, 'p2p_live.html', step=step)
        ws_port = rig.start_host(host_bin, tmp, module_src, env)
        screen = Screen(display, rig.host.pid, tmp)
        rig.open_page(f'p2p_live.html?ws={ws_port}', env)
        # The deadline only bounds a failing run.
        checks = rig.wait_result(300)
        if checks is None:
            return 1
        failed = verdict(checks, 19)
        if failed:
            print_trace(os.path.join(tmp, 'state'))
        return failed
    finally:
        rig.close()
        peers.close()
        shutil.rmtree(tmp, ignore_errors=True)


def check_files(storage, values, tmp):
    """The recording (a closed file under its final name) and the capture of the live play."""
    def found():
        return (glob.glob(os.path.join(storage, '*', 'RecordFiles', '*', '*T-??????-??????.avi')),
                glob.glob(os.path.join(storage, '*', 'CaptureFiles', '*', '*.jpg')))
    wait_until(lambda: all(found()), 20)
    records, captures = found()
    problems = []
    if len(records) != 1:
        problems.append(f'records {records}')
    if len(captures) != 1:
        problems.append(f'captures {captures}')
    if problems:
        return {'ok': False, 'detail': '; '.join(problems)}
    record = probe(records[0])
    if record.get('codec_name') != 'h264' or int(record.get('nb_read_frames', 0)) < 25:
        problems.append(f'record {os.path.basename(records[0])}: {record}')
    if not os.path.basename(records[0]).startswith('lobbycamT-'):
        problems.append(f'record name {os.path.basename(records[0])}')
    capture = probe(captures[0])
    # The capture is of stream 0 (640 x 480): the quality switch took.
    if (capture.get('width'), capture.get('height')) != (640, 480):
        problems.append(f'capture {capture}')
    distance = closest_frame(captures[0], values['clips']['stream0'], tmp)
    if distance > 0.08:
        problems.append(f'capture differs from every picture of the camera (RMSE {distance:.3f})')
    return {'ok': not problems, 'detail': '; '.join(problems) or f'RMSE {distance:.3f}'}


if __name__ == '__main__':
    sys.exit(exit_code(main))
