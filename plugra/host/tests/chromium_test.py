#!/usr/bin/python3
"""A real Chromium page scripts the control through plugra.js and plugra-host.

Run by CTest inside `unshare -n` (a network namespace of its own, loopback only): the page is
served on 127.0.0.1, the host listens on 127.0.0.1, and a simulated camera answers the LAN
search from a second namespace at the end of a veth link. Chromium runs headless; the host's
native window is on an Xvfb display of the test's own, and a screenshot of that display is
written for a look.

    chromium_test.py HOST_BINARY PLUGRASIM WEB_DIR PAGE_DIR SCREENSHOT.png RTSPSERVER MODULE_DIR

At the end the page plays the RTSP test server (tools/rtspserver) directly in the control's
single view; the test waits until the host's window on the X display shows the moving test
picture (many colours where the live view lies).

Exits 77 (skipped) when chromium, Xvfb or root (for the namespaces) is missing.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def run(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(['Xvfb', '-displayfd', str(w), '-screen', '0', '1024x768x24',
                             '-nolisten', 'tcp', '-noreset'], pass_fds=(w,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    return proc, ':' + number.decode().strip()


def serve(page_dir, web_dir, result, page='test.html', step=None):
    """Serves the page and plugra.js on 127.0.0.1; POST /result ends the run with the page's
    checks, POST /step asks `step(request)` (when given) and answers with its JSON result."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            name = self.path.split('?')[0].lstrip('/')
            files = {page: os.path.join(page_dir, page),
                     'plugra.js': os.path.join(web_dir, 'plugra.js')}
            if name not in files:
                self.send_error(404)
                return
            with open(files[name], 'rb') as f:
                body = f.read()
            self.send_response(200)
            self.send_header('Content-Type',
                             'text/html; charset=utf-8' if name.endswith('.html') else 'text/javascript')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            if self.path not in ('/result', '/step') or (self.path == '/step' and not step):
                self.send_error(404)
                return
            length = min(int(self.headers.get('Content-Length', '0')), 1 << 20)
            body = json.loads(self.rfile.read(length))
            if self.path == '/step':
                answer = json.dumps(step(body)).encode()
                self.send_response(200)
                self.send_header('Content-Type', 'application/json')
                self.send_header('Content-Length', str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)
                return
            result['checks'] = body
            self.send_response(204)
            self.end_headers()
            result['done'].set()

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    host_bin, plugrasim, web_dir, page_dir, screenshot, rtspserver, module_src = sys.argv[1:8]
    for tool in ('chromium', 'Xvfb', 'ip', 'ffmpeg', 'convert'):
        if not shutil.which(tool):
            print(f'SKIP: {tool} is not installed (scripts/setup installs it)')
            return SKIP
    if os.geteuid() != 0:
        print('SKIP: the network namespaces need root')
        return SKIP

    procs = []
    cams = f'plugra_cams_page_{os.getpid()}'
    tmp = tempfile.mkdtemp(prefix='plugra_chromium_')
    try:
        run('ip link set lo up')
        subprocess.run(f'ip netns del {cams}', shell=True, stderr=subprocess.DEVNULL)
        run(f'ip netns add {cams}')
        for cmd in (f'ip link add pva type veth peer name pvb netns {cams}',
                    'ip addr add 10.77.0.1/24 dev pva', 'ip link set pva up',
                    f'ip -n {cams} link set lo up', f'ip -n {cams} addr add 10.77.0.9/24 dev pvb',
                    f'ip -n {cams} link set pvb up'):
            run(cmd)
        cam = subprocess.Popen(['ip', 'netns', 'exec', cams, plugrasim, '--address', '10.77.0.9',
                                '--name', 'door', '--seconds', '120'], stdout=subprocess.PIPE)
        procs.append(cam)
        assert cam.stdout.readline().strip() == b'ready'

        # The RTSP test server with a clip of the test picture.
        clips = os.path.join(tmp, 'clips')
        os.makedirs(clips)
        subprocess.run(['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25',
                        '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-g', '25',
                        os.path.join(clips, 'h264.mkv')], check=True)
        rtsp = subprocess.Popen(['/usr/bin/python3', rtspserver, '--port', '0', '--clips', clips,
                                 '--loop'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(rtsp)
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

        xvfb, display = start_xvfb()
        procs.append(xvfb)
        result = {'done': threading.Event()}
        http_server = serve(page_dir, web_dir, result)
        http_port = http_server.server_address[1]
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp,
                   XDG_STATE_HOME=os.path.join(tmp, 'state'))
        subprocess.run([host_bin, '--config-home', tmp, '--register', '--allow-origin',
                        f'http://127.0.0.1:{http_port}'], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        host = subprocess.Popen([host_bin, '--config-home', tmp, '--module-folder', module,
                                 '--port', '0'], env=env,
                                stdout=subprocess.PIPE)
        procs.append(host)
        line = host.stdout.readline().decode()
        assert line.startswith('listening 127.0.0.1:'), line
        ws_port = int(line.rsplit(':', 1)[1])

        url = f'http://127.0.0.1:{http_port}/test.html?ws={ws_port}&camera=10.77.0.9%7Cdoor%7C1&rtsp={rtsp_port}'
        browser = subprocess.Popen(['chromium', '--headless', '--no-sandbox', '--disable-gpu',
                                    '--no-first-run', '--disable-extensions',
                                    f'--user-data-dir={tmp}/chrome', url], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(browser)
        # Chromium's start and the page's waits (a LAN search answer) take seconds on a
        # loaded machine; the deadline only bounds a failing run.
        if not result['done'].wait(120):
            print('FAIL: the page reported nothing within 120 s')
            return 1
        # The video reaches the window once the stream is open and decoding: wait for the test
        # picture's colours in the live view's area (the deadline only bounds a failure).
        colours = 0
        end = time.monotonic() + 60
        while time.monotonic() < end:
            subprocess.run(['import', '-display', display, '-window', 'root', screenshot],
                           stderr=subprocess.DEVNULL)
            out = subprocess.run(['convert', screenshot, '-crop', '600x300+10+10', '+repage',
                                  '-format', '%k', 'info:'], capture_output=True, text=True)
            colours = int(out.stdout.strip() or '0')
            if colours > 100:
                break
            time.sleep(0.5)
        result['checks'].append({'name': 'video shown in the host window', 'ok': colours > 100,
                                 'detail': f'{colours} colours in the live view'})
        failed = [c for c in result['checks'] if not c['ok']]
        for c in result['checks']:
            print(('ok   ' if c['ok'] else 'FAIL ') + c['name'] + ('' if c['ok'] else ': ' + c['detail']))
        if len(result['checks']) < 10:
            print('FAIL: the page ran too few checks')
            return 1
        return 1 if failed else 0
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        subprocess.run(f'ip netns del {cams}', shell=True, stderr=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
