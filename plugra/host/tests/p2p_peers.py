"""The P2P side of the control's page tests: a P2P server, the simulated newp2p platform and a
simulated camera, each on a network of the test's own.

The caller runs inside a network namespace of its own (CTest starts it with `unshare -n`, as
root). `P2PPeers.start()` adds two namespaces to it and links them on one LAN, 10.79.0.0/24:

    this namespace (the control)  10.79.0.10  --veth--+
    pub namespace: p2pserver on 10.79.0.1 and 10.79.0.2, the platform   (bridge br0)
    camera namespace: the camera 10.79.0.20  --veth--+

The control reaches the platform through its P2P server at 10.79.0.1 (the platform address of
the control's create record; a dotted address, never a name). The platform key and the camera's
password are written to files that only the peers and the control's newp2p settings read.

    peers = P2PPeers(bin_dir, tmp, recordings=600, day_start=P2PPeers.DAY)
    values = peers.start()          # what the page gives the control (see `login_values`)
    env['NEWP2P_CONFIG'] = values['newp2p_config']   # for plugra-host
    env['TZ'] = 'UTC'               # the recordings' day is a UTC day
    ...
    peers.pause_camera()            # the camera falls silent (SIGSTOP)
    peers.resume_camera()
    peers.pause_platform()          # the platform falls silent
    peers.resume_platform()
    peers.ptz_lines()               # ["ptz 0 21", ...] as the camera recorded them
    peers.camera_stats()            # {'control': 1, 'media': 2, 'logins': 3, ...} (now)
    peers.close()
"""
import os
import signal
import subprocess
import time

from page_rig import NamespaceGuard, product, stop_processes

__all__ = ['P2PPeers', 'make_clip']


def _sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_clip(path, width, height, seconds=2.0):
    """A raw H.264 clip of the moving test picture: 25 fps, no B-frames, a key frame a second."""
    if not os.path.exists(path):
        tmp = path + '.part'
        subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
                        f'testsrc2=size={width}x{height}:rate=25', '-t', f'{seconds:.2f}',
                        '-pix_fmt', 'yuv420p', '-c:v', 'libx264', '-preset', 'ultrafast',
                        '-bf', '0', '-g', '25', '-f', 'h264', tmp], check=True)
        os.rename(tmp, path)
    return path


def _init_text(plain):
    """Luntro's server list text: two letters per character."""
    out = []
    for c in plain:
        p = (ord(c) - 32) % 94
        out.append(chr(ord('A') + p // 26) + chr(ord('A') + p % 26))
    return ''.join(out)


class P2PPeers:
    PLATFORM_ID = 'PLAT-000001-ABCDE'
    CAMERA_ID = 'QVXA-000601-ABCDE'
    PLATFORM_USER = 'operator'
    DEVICE_USER = 'admin'
    SERVER1 = '10.79.0.1'
    SERVER2 = '10.79.0.2'
    CLIENT = '10.79.0.10'
    CAMERA = '10.79.0.20'
    DAY = 1767225600  # 2026-01-01 00:00:00 UTC
    # Stream sizes by quality (0 the largest) and of the combined picture.
    SIZES = {'stream0': (640, 480), 'stream1': (320, 240), 'stream2': (160, 120),
             'mixed': (384, 288)}

    def __init__(self, bin_dir, tmp, recordings=0, day_start=DAY, channels=4, fps=25):
        self.bin_dir = bin_dir
        self.dir = os.path.join(tmp, 'p2p')
        self.recordings = recordings
        self.day_start = day_start
        self.channels = channels
        self.fps = fps
        tag = str(os.getpid())
        self.pub = 'p2ppub' + tag
        self.cam = 'p2pcam' + tag
        self.procs = []
        self.camera = None
        self.platform = None
        self.guard = None
        self.key = '8133920567'
        self.password = 'cam-' + os.urandom(6).hex()
        self.ptz_log = os.path.join(self.dir, 'ptz.log')
        self.stats = os.path.join(self.dir, 'camera.stats')

    # The network ------------------------------------------------------------------------

    def _net(self):
        for ns in (self.pub, self.cam):
            subprocess.run(['ip', 'netns', 'del', ns], stderr=subprocess.DEVNULL)
        self.guard = NamespaceGuard([self.pub, self.cam])
        for ns in (self.pub, self.cam):
            _sh(f'ip netns add {ns}')
        pub = f'ip netns exec {self.pub} '
        cam = f'ip netns exec {self.cam} '
        _sh('ip link set lo up')
        _sh(pub + 'ip link set lo up')
        _sh(cam + 'ip link set lo up')
        _sh(pub + 'ip link add br0 type bridge')
        _sh(pub + 'ip link set br0 up')
        _sh(pub + f'ip addr add {self.SERVER1}/24 dev br0')
        _sh(pub + f'ip addr add {self.SERVER2}/24 dev br0')
        # This namespace's leg.
        _sh(f'ip link add p2pc type veth peer name p2pcb netns {self.pub}')
        _sh(pub + 'ip link set p2pcb master br0 up')
        _sh(f'ip addr add {self.CLIENT}/24 dev p2pc')
        _sh('ip link set p2pc up')
        # The camera's leg.
        _sh(cam + f'ip link add p2pd type veth peer name p2pdb netns {self.pub}')
        _sh(pub + 'ip link set p2pdb master br0 up')
        _sh(cam + f'ip addr add {self.CAMERA}/24 dev p2pd')
        _sh(cam + 'ip link set p2pd up')

    def _wait_udp(self, port, deadline=20):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            out = subprocess.run(['ip', 'netns', 'exec', self.pub, 'ss', '-uln'],
                                 capture_output=True, text=True).stdout
            if f':{port} ' in out:
                return True
            time.sleep(0.1)
        return False

    def _spawn(self, ns, args, ready):
        proc = product(['ip', 'netns', 'exec', ns] + args, name=os.path.basename(args[0]),
                       stdout=subprocess.PIPE)
        self.procs.append(proc)
        line = proc.stdout.readline().decode()
        if ready not in line:
            raise RuntimeError(f'{args[0]} did not start: {line!r}')
        return proc

    # Start and stop ---------------------------------------------------------------------

    def start(self):
        """Starts the network and the three peers; returns the log-in values."""
        os.makedirs(self.dir, exist_ok=True)
        clips = {}
        for name, (w, h) in self.SIZES.items():
            clips[name] = make_clip(os.path.join(self.dir, f'{name}.h264'), w, h)
        self._net()
        servers = _init_text(f'2;{self.SERVER1};{self.SERVER2}') + '-test'
        with open(os.path.join(self.dir, 'platform.ini'), 'w') as f:
            f.write(f'key={self.key}\nusers={self.PLATFORM_USER}\n')
        with open(os.path.join(self.dir, 'camera.ini'), 'w') as f:
            f.write(f'user={self.DEVICE_USER}\npassword={self.password}\n')
        with open(os.path.join(self.dir, 'newp2p.ini'), 'w') as f:
            f.write(f'platform_id={self.PLATFORM_ID}\nkey={self.key}\n')
        for name in ('platform.ini', 'camera.ini', 'newp2p.ini'):
            os.chmod(os.path.join(self.dir, name), 0o600)

        server = product(['ip', 'netns', 'exec', self.pub, os.path.join(self.bin_dir, 'p2pserver'),
                          '--ip', self.SERVER1, '--ip', self.SERVER2, '--alt-port', '32101'],
                         name='p2pserver', stdout=subprocess.DEVNULL)
        self.procs.append(server)
        if not self._wait_udp(32100):
            raise RuntimeError('p2pserver did not start')
        sim = os.path.join(self.bin_dir, 'newp2psim')
        self.platform = self._spawn(self.pub, [sim, 'platform', '--id', self.PLATFORM_ID,
                                               '--settings', os.path.join(self.dir, 'platform.ini'),
                                               '--servers', servers], 'serving')
        args = [sim, 'camera', '--id', self.CAMERA_ID, '--settings',
                os.path.join(self.dir, 'camera.ini'), '--servers', servers,
                '--fps', str(self.fps), '--channels', str(self.channels),
                '--ptz-log', self.ptz_log, '--stats', self.stats]
        for name in ('stream0', 'stream1', 'stream2', 'mixed'):
            w, h = self.SIZES[name]
            args += ['--' + name, f'{clips[name]}@{w}x{h}']
        if self.recordings:
            args += ['--recordings', str(self.recordings), '--day-start', str(self.day_start)]
        self.camera = self._spawn(self.cam, args, 'serving')
        return self.login_values()

    def login_values(self):
        """What the page hands the control: `SetNEWP2P_LoginDevParam(device id, user, password,
        port)` and `StartNewp2p` with the platform user and address; `newp2p_config` is the
        client's settings file (NEWP2P_CONFIG in plugra-host's environment)."""
        return {'platform_user': self.PLATFORM_USER, 'platform_address': self.SERVER1,
                'device_id': self.CAMERA_ID, 'device_user': self.DEVICE_USER,
                'device_password': self.password,
                'newp2p_config': os.path.join(self.dir, 'newp2p.ini'),
                'day_start': self.day_start, 'recordings': self.recordings,
                'ptz_log': self.ptz_log, 'clips': {n: os.path.join(self.dir, f'{n}.h264')
                                                   for n in self.SIZES}}

    @staticmethod
    def page_values(values):
        """What a page's 'values' step hands the page: the log-in fields of `login_values`."""
        return {k: values[k] for k in ('platform_user', 'platform_address', 'device_id',
                                        'device_user', 'device_password')}

    def pause_camera(self):
        self.camera.send_signal(signal.SIGSTOP)

    def pause_platform(self):
        self.platform.send_signal(signal.SIGSTOP)

    def resume_platform(self):
        self.platform.send_signal(signal.SIGCONT)

    def resume_camera(self):
        self.camera.send_signal(signal.SIGCONT)

    def ptz_lines(self):
        try:
            with open(self.ptz_log) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def camera_stats(self):
        """The camera's counts as it last wrote them: control and media sessions served now,
        log-ins, refused log-ins, opens."""
        try:
            with open(self.stats) as f:
                return {k: int(v) for k, v in (line.split() for line in f if line.strip())}
        except FileNotFoundError:
            return {}

    def close(self):
        for proc in (self.camera, self.platform):
            if proc is not None:
                proc.send_signal(signal.SIGCONT)
        stop_processes(self.procs)
        self.procs = []
        for ns in (self.pub, self.cam):
            subprocess.run(['ip', 'netns', 'del', ns], stderr=subprocess.DEVNULL)
        subprocess.run(['ip', 'link', 'del', 'p2pc'], stderr=subprocess.DEVNULL)
        if self.guard:
            self.guard.done()
            self.guard = None
