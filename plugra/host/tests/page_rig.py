"""The rig of the control's page tests: an X server of the test's own, the page and plugra.js
served on 127.0.0.1, plugra-host registered for that page and started, Chromium headless on the
page, and screenshots of the X display.

    rig = PageRig(tmp)
    display = rig.start_xvfb('1024x768')
    http_port = rig.serve(page_dir, web_dir, 'test.html', step=answer)   # step, also: optional
    ws_port = rig.start_host(host_bin, config_home, module_dir, env)
    rig.open_page(f'test.html?ws={ws_port}', env)
    dead = rig.closed_port()            # refuses every connect until rig.close()
    checks = rig.wait_result(120)       # the page's checks, None when it posted nothing
    ...
    rig.close()                         # every process, last started first

The suite's own programs the rig starts (plugra-host; the P2P peers' simulators, p2p_peers.py)
are `product` peers: their error output passes through a tap, and when the rig stops them
(SIGTERM) each must exit with 0 and print no sanitizer report; a test ends through
`exit_code(main)`, which fails it when one did not.

    screen = Display(display, rig.host, tmp)   # the host's windows: windows(), controls()
    ok = wait_until(lambda: len(screen.controls()) == 1, 30)   # a condition, within a time

The page includes plugra.js and page_rig.js (page/page_rig.js: its checks, its connection to the
control, its steps) and ends with POST /result, the list of its checks. A page that needs the
test program (a screenshot, a click, a file) posts /step with {"name", "data"} and goes on with
the JSON answer of `step(request)`.
"""
import ctypes
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

__all__ = ['SKIP', 'Display', 'PageRig', 'missing', 'screenshot', 'colours', 'wait_pictures', 'verdict',
           'print_trace', 'stop_processes', 'storage_settings', 'trace_lines', 'wait_until',
           'product', 'exit_code']

SKIP = 77

# What a page may fetch, and from which folder (None: the page folder, 'web': plugra.js's).
_FILES = {'plugra.js': 'web', 'page_rig.js': None}


def missing(tools):
    """SKIP (and why) when a tool or root is missing, None when the test can run."""
    for tool in tools:
        if not shutil.which(tool):
            print(f'SKIP: {tool} is not installed (scripts/setup installs it)')
            return SKIP
    if os.geteuid() != 0:
        print('SKIP: the network namespaces need root')
        return SKIP
    return None


def screenshot(display, path):
    """The whole X display as a picture file."""
    subprocess.run(['import', '-display', display, '-window', 'root', path],
                   stderr=subprocess.DEVNULL)
    return path


def colours(path, box):
    """How many colours the box (x, y, width, height) of the picture holds."""
    x, y, w, h = box
    out = subprocess.run(['convert', path, '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-format',
                          '%k', 'info:'], capture_output=True, text=True)
    return int(out.stdout.strip() or '0')


# How many times longer a wait's bound is in this build (CMake's SUITE_TIME_SCALE: a sanitizer's
# build runs the host and the peers slower). A passing wait ends once its condition holds.
TIME_SCALE = max(1, int(os.environ.get('SUITE_TIME_SCALE', '1') or '1'))


def scaled(seconds):
    """A plain build's bound of `seconds`, in this build."""
    return seconds * TIME_SCALE


def wait_pictures(display, path, boxes, seconds):
    """Takes screenshots until every box shows the moving test picture (over 100 colours) or the
    time is up: (all shown, the last counts). `boxes` may be a function giving them per shot."""
    end = time.monotonic() + scaled(seconds)
    counts = []
    while time.monotonic() < end:
        screenshot(display, path)
        counts = [colours(path, b) for b in (boxes() if callable(boxes) else boxes)]
        if all(c > 100 for c in counts):
            return True, counts
        time.sleep(0.5)
    return False, counts


def verdict(checks, planned):
    """Prints the checks; 1 when one failed or fewer than planned ran, else 0."""
    for c in checks:
        print(('ok   ' if c['ok'] else 'FAIL ') + c['name'] + ('' if c['ok'] else ': ' + c['detail']))
    if len(checks) < planned:
        print(f'FAIL: {len(checks)} checks ran, fewer than the {planned} planned')
        return 1
    return 1 if any(not c['ok'] for c in checks) else 0


def print_trace(state_home, lines=80):
    """The last lines of the control's and the P2P client's trace (debug.log in the host's
    state folder under XDG_STATE_HOME), for a failure's cause."""
    log = os.path.join(state_home, 'Plugra', 'debug.log')
    if os.path.exists(log):
        with open(log, errors='replace') as f:
            print(''.join(f.readlines()[-lines:]))


def trace_lines(state_home, what):
    """The host's trace lines that say `what` of a page ("left", "its control ended", ...):
    the page numbers."""
    try:
        with open(os.path.join(state_home, 'Plugra', 'debug.log'), errors='replace') as f:
            return [int(m[1]) for m in re.finditer(r'page (\d+) ' + re.escape(what), f.read())]
    except FileNotFoundError:
        return []


def storage_settings(config_home, storage):
    """The control's settings under config_home: the storage folder the user picked earlier
    (a page cannot set one of its own) and the English language."""
    os.makedirs(storage, exist_ok=True)
    os.makedirs(os.path.join(config_home, 'Plugra'), mode=0o700, exist_ok=True)
    with open(os.path.join(config_home, 'Plugra', 'storagefilepath.ini'), 'w') as f:
        f.write(f'[FilePath]\nDir={storage}\n[Lang]\nType=0\n')
    return storage


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Run in the child before the peer starts; kept across exec (and `ip netns exec`).
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def peer(args, **kwargs):
    """subprocess.Popen for a peer of the test (a server, a simulator, the host, the browser,
    the X server): it gets SIGKILL when the test process ends, a crashed one too, so that
    ctest never waits for it. The kernel sends it when the thread that started the peer
    ends: start peers on the test's main thread."""
    return subprocess.Popen(args, preexec_fn=_die_with_parent, **kwargs)


class NamespaceGuard:
    """Deletes named network namespaces when the test process ends without doing it itself
    (a crash, a kill): a shell started aside (setsid -f: nobody's child in the test's tree,
    its output nowhere) reads a pipe whose only writer is this process. The end of the pipe
    without "done" deletes them; `done()` says the caller deleted them itself."""

    def __init__(self, names):
        script = 'read -r w; [ "$w" = done ] || for n; do ip netns del "$n"; done'
        self._proc = subprocess.Popen(['setsid', '-f', 'sh', '-c', script, 'sh'] + list(names),
                                      stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self._proc.wait()  # setsid itself, once the shell is on its own

    def done(self):
        if self._proc.stdin:
            try:
                self._proc.stdin.write(b'done\n')
                self._proc.stdin.close()
            except BrokenPipeError:
                pass
            self._proc.stdin = None


# What a sanitizer prints when it finds a fault (its report, undefined behaviour's line).
_REPORT_MARKS = ('ThreadSanitizer', 'AddressSanitizer', 'LeakSanitizer', 'runtime error')
# How the suite's own programs this test stopped did not end cleanly, one line each.
_unclean = []


class _ErrorTap:
    """A program's error output, passed on to the test's own as it comes, its first sanitizer
    report line kept."""

    def __init__(self, pipe):
        self.report = ''
        self._thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self._thread.start()

    def _read(self, pipe):
        for line in iter(pipe.readline, b''):
            sys.stderr.buffer.write(line)
            sys.stderr.buffer.flush()
            text = line.decode(errors='replace')
            if not self.report and any(m in text for m in _REPORT_MARKS):
                self.report = text.strip()
        pipe.close()

    def wait(self, seconds):
        """Until the output ended (every writer closed it), at most `seconds`."""
        self._thread.join(seconds)


def product(args, name=None, **kwargs):
    """`peer` for a program of the suite (plugra-host, a simulator): its error output passes
    through a tap, and `stop_processes` judges its end."""
    proc = peer(args, stderr=subprocess.PIPE, **kwargs)
    proc.name = name or os.path.basename(args[0])
    proc.errors = _ErrorTap(proc.stderr)
    return proc


def _judge(proc, killed):
    """A product peer asked to end (SIGTERM) exits with 0 and prints no sanitizer report."""
    proc.errors.wait(10)
    why = []
    if killed:
        why.append('it did not end in time')
    elif proc.returncode < 0:
        why.append(f'it was ended by signal {-proc.returncode}')
    elif proc.returncode != 0:
        why.append(f'it exited with {proc.returncode}')
    if proc.errors.report:
        why.append('a sanitizer reported: ' + proc.errors.report)
    if why:
        _unclean.append(f'{proc.name} did not end cleanly: ' + '; '.join(why))
        print('FAIL ' + _unclean[-1])


def stop_processes(procs):
    """Stops the processes, last started first (SIGTERM; killed when one does not end in
    30 s); a `product` peer's end is judged."""
    for p in reversed(procs):
        p.terminate()
        killed = False
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            killed = True
        if getattr(p, 'errors', None) is not None:
            _judge(p, killed)


def exit_code(main):
    """The test's exit code: what `main` gives, or 1 when a program of the suite it started
    did not end cleanly."""
    code = main()
    return 1 if _unclean else code


def wait_until(condition, seconds):
    """Whether the condition held within the time, scaled (looked at every 0.1 s)."""
    end = time.monotonic() + scaled(seconds)
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


class Display:
    """The host's windows on the X display (xdotool) and screenshots of it."""

    def __init__(self, display, host, tmp):
        self.env = dict(os.environ, DISPLAY=display)
        self.display = display
        self.host = host
        self.shot_path = os.path.join(tmp, 'screen.png')

    def _xdotool(self, *args):
        return subprocess.run(['xdotool'] + list(args), env=self.env, capture_output=True,
                              text=True).stdout.split()

    def windows(self):
        """The host's visible windows: (name, x, y, width, height)."""
        found = []
        for wid in self._xdotool('search', '--onlyvisible', '--pid', str(self.host.pid)):
            geometry = dict(kv.split('=', 1) for kv in
                            self._xdotool('getwindowgeometry', '--shell', wid) if '=' in kv)
            name = subprocess.run(['xdotool', 'getwindowname', wid], env=self.env,
                                  capture_output=True, text=True).stdout.strip()
            try:
                found.append((name, int(geometry['X']), int(geometry['Y']),
                              int(geometry['WIDTH']), int(geometry['HEIGHT'])))
            except (KeyError, ValueError):
                pass
        return found

    def controls(self):
        return [w[1:] for w in self.windows() if w[0] == 'Plugra']

    def control(self, size):
        for x, y, w, h in self.controls():
            if (w, h) == tuple(size):
                return x, y, w, h
        return None

    def video_box(self, size):
        """The middle of the single view of the control window of that size (the shipped
        layout scales with the width: the view is 20, 30, 920, 470 of 960)."""
        found = self.control(size)
        if not found:
            return None
        x, y, w, _ = found
        vx, vy, vw, vh = w * 20 // 960, w * 30 // 960, w * 920 // 960, w * 470 // 960
        return (x + vx + vw // 4, y + vy + vh // 4, vw // 2, vh // 2)

    def shot(self, path=None):
        return screenshot(self.display, path or self.shot_path)

    def signature(self, box):
        x, y, w, h = box
        return subprocess.run(['convert', self.shot_path, '-crop', f'{w}x{h}+{x}+{y}', '+repage',
                               '-format', '%#', 'info:'], capture_output=True, text=True).stdout


def origin_folder(origin):
    """The control's folder name of an origin: every character but letters, digits, '.' and '-'
    written as '_' and two hex digits."""
    return ''.join(c if c.isascii() and (c.isalnum() or c in '.-') else f'_{ord(c):02X}'
                   for c in origin)


class PageRig:
    def __init__(self, tmp):
        self.tmp = tmp
        self.procs = []
        self.display = None
        self.http_port = None
        self.host = None
        self._held = []
        self._result = {'done': threading.Event()}

    def add(self, proc):
        """A process the rig stops at the end (in reverse order of adding)."""
        self.procs.append(proc)
        return proc

    def closed_port(self):
        """A port of 127.0.0.1 where nothing listens: bound and never listening until close(),
        so that a connect to it is refused and no other process takes the number meanwhile
        (one freed again at once could be a server's by the time the page connects)."""
        s = socket.socket()
        s.bind(('127.0.0.1', 0))
        self._held.append(s)
        return s.getsockname()[1]

    def start_xvfb(self, size='1024x768'):
        """An X server on a free display (it writes the number to -displayfd). Servers of other
        network namespaces may hold the same number, and two servers of one number starting at
        once can fail to compile their keymap (its file is named by the number): such a start
        is tried again, paced."""
        attempts = 6
        for attempt in range(1, attempts + 1):
            r, w = os.pipe()
            server = peer(['Xvfb', '-displayfd', str(w), '-screen', '0', f'{size}x24',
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
            if number.strip():
                self.add(server)
                self.display = ':' + number.decode().strip()
                return self.display
            server.kill()
            server.wait()
            # A pause that grows, apart for each process, so that colliding starts part.
            time.sleep(0.1 * attempt + (os.getpid() % 7) * 0.03)
        raise RuntimeError(f'Xvfb reported no display in {attempts} starts')

    def serve(self, page_dir, web_dir, page, step=None, also=()):
        """Serves the page (and the pages named in `also`, for its frames), plugra.js and
        page_rig.js on 127.0.0.1; POST /result ends the run with the page's checks, POST /step
        answers with the JSON of `step(request)` (when given). Gives the port."""
        result = self._result
        files = {name: os.path.join(page_dir, name) for name in (page,) + tuple(also)}
        for name, where in _FILES.items():
            files[name] = os.path.join(web_dir if where == 'web' else page_dir, name)

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                name = self.path.split('?')[0].lstrip('/')
                if name not in files:
                    self.send_error(404)
                    return
                with open(files[name], 'rb') as f:
                    body = f.read()
                self.send_response(200)
                self.send_header('Content-Type', 'text/html; charset=utf-8'
                                 if name.endswith('.html') else 'text/javascript')
                self.send_header('Content-Length', str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                if self.path not in ('/result', '/step') or (self.path == '/step' and not step):
                    self.send_error(404)
                    return
                length = min(int(self.headers.get('Content-Length', '0')), 1 << 20)
                body = json.loads(self.rfile.read(length) or b'{}')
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
        self.http_port = server.server_address[1]
        return self.http_port

    def files(self, storage):
        """The folder of the served page's files in the storage folder (each origin's pages
        reach their origin's only), as the control names it."""
        return os.path.join(storage, origin_folder(f'http://127.0.0.1:{self.http_port}'))

    def start_host(self, host_bin, config_home, module_dir, env):
        """Registers the control for the served page's origin and starts plugra-host on a free
        port of 127.0.0.1; gives the port it listens on."""
        subprocess.run([host_bin, '--config-home', config_home, '--register', '--allow-origin',
                        f'http://127.0.0.1:{self.http_port}'], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        self.host = self.add(product([host_bin, '--config-home', config_home,
                                      '--module-folder', module_dir, '--port', '0'],
                                     env=env, stdout=subprocess.PIPE))
        line = self.host.stdout.readline().decode()
        assert line.startswith('listening 127.0.0.1:'), line
        return int(line.rsplit(':', 1)[1])

    def open_page(self, path, env):
        """Chromium, headless, on the served page (path and query); its sandbox is left out
        only for root, whom it refuses."""
        sandbox = ['--no-sandbox'] if os.geteuid() == 0 else []
        self.add(peer(['chromium', '--headless'] + sandbox +
                      ['--disable-gpu', '--no-first-run', '--disable-extensions',
                       f'--user-data-dir={self.tmp}/chrome',
                       f'http://127.0.0.1:{self.http_port}/{path}'], env=env,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def wait_result(self, seconds):
        """The checks the page posted, or None (and a FAIL line) when none came in time."""
        if not self._result['done'].wait(scaled(seconds)):
            print(f'FAIL: the page reported nothing within {scaled(seconds)} s')
            return None
        return self._result['checks']

    def outcome(self, seconds, planned, state_home, before=()):
        """The exit code of the run: the checks this program made while the page ran (`before`,
        read once the page reported), the page's checks (wait_result) and that the host still
        runs, printed by `verdict`, with the control's trace on a failure."""
        checks = self.wait_result(seconds)
        if checks is None:
            checks = [{'name': 'the page reported', 'ok': False, 'detail': ''}]
        checks = list(before) + checks
        checks.append({'name': 'the host runs on', 'ok': self.host.poll() is None, 'detail': ''})
        failed = verdict(checks, planned)
        if failed:
            print_trace(state_home)
        return failed

    def close(self):
        stop_processes(self.procs)
        self.procs = []
        for s in self._held:
            s.close()
        self._held = []
