#!/usr/bin/python3
"""A real Chromium page that is navigated away ends its control at once, also when the browser
keeps the page in its back/forward cache; shown again from the cache, it hears 'close' and
connects again.

Run by CTest inside `unshare -n` as root: p2p_peers.py puts a P2P server, the simulated newp2p
platform and a camera on a LAN of the test's own namespaces. The page (page/navigate.html, a
top-level page, the only one in its tab) plays the camera in the control's single view, records
it (a real click on the tool bar's record button) and opens the folder picker (BrowseDir), then
navigates to page/away.html. While it is away this program checks, from the moment the page
said it leaves: the control window and the picker are gone from the X display within 2 s; the
recording took its final name (NAMET-HHMMSS-HHMMSS.avi, no unfinished file left) and is a
whole H.264 file; the host's trace says the page left, its modal windows closed and its control
ended. away.html goes back: the page must come from the cache (its pageshow event has
`persisted`; a new load of it fails the run, with Chromium's reasons), hear 'close' as it is
shown, connect again and play; then it reloads and connects once more, and only one control
window is ever left.

    page_leave_chromium_test.py HOST_BINARY BIN_DIR WEB_DIR PAGE_DIR OUT_DIR MODULE_DIR

Screenshots go to OUT_DIR (leave_picker.png, leave_away.png). About 30 s.

Exits 77 (skipped) when chromium, Xvfb, xdotool, ffmpeg or root is missing.
"""
import glob
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p2p_live_chromium_test import VIEW, Screen, probe  # noqa: E402
from p2p_peers import P2PPeers  # noqa: E402
from page_rig import (exit_code, Display, PageRig, missing, storage_settings,  # noqa: E402
                      trace_lines, wait_until)
from pages_chromium_test import PICKER_TITLE  # noqa: E402

GONE_WITHIN_S = 2.0
UNFINISHED = re.compile(r'^hallT-\d{6}(_\d+)?\.avi$')
FINISHED = re.compile(r'^hallT-\d{6}-\d{6}(_\d+)?\.avi$')


def records(storage, pattern):
    return [p for p in glob.glob(os.path.join(storage, '*', 'RecordFiles', '*', '*.avi'))
            if pattern.match(os.path.basename(p))]


def record(screen, storage):
    """A click on the tool bar's record button: the unfinished file appears and grows (the
    deadline only bounds a failure). The step's answer."""
    screen.click_button('record')
    sizes = []

    def growing():
        found = records(storage, UNFINISHED)
        if len(found) == 1:
            sizes.append(os.path.getsize(found[0]))
        return len(sizes) >= 2 and sizes[-1] > sizes[0] > 0
    ok = wait_until(growing, 60)
    return {'ok': ok, 'detail': f'{records(storage, UNFINISHED)} sizes {sizes[-3:]}'}


def main():
    host_bin, bin_dir, web_dir, page_dir, out_dir, module_src = sys.argv[1:7]
    skip = missing(('chromium', 'Xvfb', 'ip', 'ffmpeg', 'ffprobe', 'convert', 'xdotool',
                    'xwininfo'))
    if skip:
        return skip

    os.makedirs(out_dir, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='plugra_leave_')
    rig = PageRig(tmp)
    peers = P2PPeers(bin_dir, tmp)
    state = os.path.join(tmp, 'state')
    try:
        values = peers.start()
        storage = storage_settings(tmp, os.path.join(tmp, 'storage'))

        display_name = rig.start_xvfb('1024x768')
        env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM='xcb', HOME=tmp, TZ='UTC',
                   XDG_STATE_HOME=state, NEWP2P_CONFIG=values['newp2p_config'],
                   SUITE_AUDIO_DEVICE='null')
        screen = display = None
        left_at = [None]
        away = []  # this program's checks while the page is away

        def picker_shown():
            return any(w[0] == PICKER_TITLE for w in display.windows())

        def step(request):
            name = request.get('name')
            data = request.get('data', {})
            if name == 'values':
                return P2PPeers.page_values(values)
            if name == 'playing':
                ok, counts = screen.wait_pictures([VIEW], 60)
                return {'ok': ok, 'detail': f'{counts} colours'}
            if name == 'record':
                return record(screen, storage)
            if name == 'picker':
                ok = wait_until(picker_shown, 60)
                display.shot(os.path.join(out_dir, 'leave_picker.png'))
                return {'ok': ok, 'detail': f'{display.windows()}'}
            if name == 'leaving':
                left_at[0] = time.monotonic()
                return {'ok': True}
            if name == 'away':
                check_away(away, display, picker_shown, left_at[0], storage, state)
                display.shot(os.path.join(out_dir, 'leave_away.png'))
                return {'ok': True}
            if name == 'windows':
                # The page's new control is the only one: every earlier one ended.
                def settled():
                    return (len(display.controls()) == data['count'] and
                            len(trace_lines(state, 'its control ended')) >= data['ended'])
                ok = wait_until(settled, 30)
                return {'ok': ok, 'detail': f'{display.windows()}, ended: '
                                            f'{trace_lines(state, "its control ended")}'}
            return {'ok': False, 'detail': f'unknown step {name}'}

        rig.serve(page_dir, web_dir, 'navigate.html', step=step, also=('away.html',))
        ws_port = rig.start_host(host_bin, tmp, module_src, env)
        screen = Screen(display_name, rig.host.pid, tmp)
        display = Display(display_name, rig.host, tmp)
        rig.open_page(f'navigate.html?ws={ws_port}', env)
        # The deadline only bounds a failing run.
        return rig.outcome(300, 20, state, before=away)
    finally:
        rig.close()
        peers.close()
        shutil.rmtree(tmp, ignore_errors=True)


def check_away(checks, display, picker_shown, left_at, storage, state):
    """What must have happened once the page left (it sits in the back/forward cache)."""
    def check(name, ok, detail):
        checks.append({'name': name, 'ok': bool(ok), 'detail': str(detail)})

    # Gone within the bound: the wait goes on past it only to tell how late a failure is.
    gone_at = [None]

    def gone():
        if not display.controls() and not picker_shown():
            gone_at[0] = time.monotonic()
            return True
        return False
    wait_until(gone, 30)
    late = f'{gone_at[0] - left_at:.2f} s' if gone_at[0] else 'still shown after 30 s'
    print(f'the control window and the picker went {late} after the page said it leaves')
    check(f'the control window and the picker gone within {GONE_WITHIN_S} s of leaving',
          gone_at[0] is not None and gone_at[0] - left_at <= GONE_WITHIN_S,
          f'{late}: {display.windows()}')

    # The recording ended whole under its final name.
    def finished():
        return not records(storage, UNFINISHED) and len(records(storage, FINISHED)) == 1
    ok = wait_until(finished, 20)
    found = sorted(os.path.basename(p) for p in glob.glob(os.path.join(storage, '*',
                                                                        'RecordFiles', '*', '*')))
    check('the recording took its final name', ok, found)
    if ok:
        record = probe(records(storage, FINISHED)[0])
        check('the recording is a whole H.264 file',
              record.get('codec_name') == 'h264' and int(record.get('nb_read_frames', 0)) >= 25,
              record)

    # The host's own account: page 0 left, its modal windows closed, its control ended.
    for what in ('left', 'its modal windows closed', 'its control ended'):
        ok = wait_until(lambda: 0 in trace_lines(state, what), 10)
        check(f'the trace says page 0 {what}', ok, trace_lines(state, what))


if __name__ == '__main__':
    sys.exit(exit_code(main))
