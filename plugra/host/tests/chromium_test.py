#!/usr/bin/python3
"""A real Chromium page scripts the control through plugra.js and plugra-host.

Run by CTest inside `unshare -n` (a network namespace of its own, loopback only): the page is
served on 127.0.0.1, the host listens on 127.0.0.1, and a simulated camera answers the LAN
search from a second namespace at the end of a veth link. Chromium runs headless; the host's
native window is on an Xvfb display of the test's own, and a screenshot of that display is
written for a look.

    chromium_test.py HOST_BINARY PLUGRASIM WEB_DIR PAGE_DIR SCREENSHOT.png RTSPSERVER MODULE_DIR

At the end the page plays the RTSP test server (tools/rtspserver) directly in the control's
single view and waits for the outcome (GetPlayStatus 0; after -2 it starts again: the test
server prepares a pipeline per client and may answer later than the control's 5 s on a loaded
machine); the test then waits until the host's window on the X display shows the moving test
picture (many colours where the live view lies).

Exits 77 (skipped) when chromium, Xvfb or root (for the namespaces) is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_rig import (exit_code, NamespaceGuard, PageRig, missing, peer, print_trace, verdict,  # noqa: E402
                      wait_pictures)


def run(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    host_bin, plugrasim, web_dir, page_dir, screenshot, rtspserver, module_src = sys.argv[1:8]
    skip = missing(('chromium', 'Xvfb', 'ip', 'ffmpeg', 'convert'))
    if skip:
        return skip

    cams = f'plugra_cams_page_{os.getpid()}'
    guard = None
    tmp = tempfile.mkdtemp(prefix='plugra_chromium_')
    rig = PageRig(tmp)
    try:
        run('ip link set lo up')
        subprocess.run(f'ip netns del {cams}', shell=True, stderr=subprocess.DEVNULL)
        guard = NamespaceGuard([cams])
        run(f'ip netns add {cams}')
        for cmd in (f'ip link add pva type veth peer name pvb netns {cams}',
                    'ip addr add 10.77.0.1/24 dev pva', 'ip link set pva up',
                    f'ip -n {cams} link set lo up', f'ip -n {cams} addr add 10.77.0.9/24 dev pvb',
                    f'ip -n {cams} link set pvb up'):
            run(cmd)
        cam = rig.add(peer(['ip', 'netns', 'exec', cams, plugrasim, '--address', '10.77.0.9',
                            '--name', 'door', '--seconds', '120'], stdout=subprocess.PIPE))
        assert cam.stdout.readline().strip() == b'ready'

        # The RTSP test server with a clip of the test picture.
        clips = os.path.join(tmp, 'clips')
        os.makedirs(clips)
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25',
                        '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25',
                        os.path.join(clips, 'h264.mkv')], check=True)
        rtsp = rig.add(peer(['/usr/bin/python3', rtspserver, '--port', '0', '--clips', clips,
                             '--loop'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL))
        line = rtsp.stdout.readline().decode()
        assert line.startswith('PORT '), line
        rtsp_port = int(line.split()[1])

        # The control's files, with a layout that gives the live view the upper part.
        module = os.path.join(tmp, 'module')
        shutil.copytree(module_src, module)
        os.makedirs(os.path.join(module, 'SkinAlterLini'), exist_ok=True)
        with open(os.path.join(module, 'SkinAlterLini', 'Login.ini'), 'w') as f:
            f.write('[POSITION]\nBTN1ID=1\nBTN1LEFT=0\nBTN1TOP=0\nBTN1RIGHT=1920\nBTN1BOTTOM=1000\n'
                    'BTN1WIDTH=1920\nBTN1HEIGHT=1000\nBTN1LAYOUT=0\n')

        display = rig.start_xvfb('1024x768')
        rig.serve(page_dir, web_dir, 'test.html')
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp,
                   XDG_STATE_HOME=os.path.join(tmp, 'state'))
        ws_port = rig.start_host(host_bin, tmp, module, env)
        rig.open_page(f'test.html?ws={ws_port}&camera=10.77.0.9%7Cdoor%7C1&rtsp={rtsp_port}', env)
        # Chromium's start and the page's waits (a LAN search answer, up to 120 s of starts
        # of the play) take seconds on a loaded machine: the deadline lies beyond the page's
        # own and only bounds a failing run.
        checks = rig.wait_result(300)
        if checks is None:
            print_trace(os.path.join(tmp, 'state'))
            return 1
        # The video reaches the window once the stream is open and decoding: wait for the test
        # picture's colours in the live view's area (the deadline only bounds a failure).
        shown, counts = wait_pictures(display, screenshot, [(10, 10, 600, 300)], 60)
        checks.append({'name': 'video shown in the host window', 'ok': shown,
                       'detail': f'{counts[0] if counts else 0} colours in the live view'})
        failed = verdict(checks, 10)
        if failed:
            print_trace(os.path.join(tmp, 'state'))
        return failed
    finally:
        rig.close()
        subprocess.run(f'ip netns del {cams}', shell=True, stderr=subprocess.DEVNULL)
        if guard:
            guard.done()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(exit_code(main))
