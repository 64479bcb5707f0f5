#!/usr/bin/python3
"""The host's memory over page lives that play and record: one plugra-host, a page that
connects, plays the simulated P2P camera, records it and leaves, LIVES times; after each life
(its control ended) the host's resident memory. Not run by CTest (about 18 s a life); run as
root, inside a network namespace of its own:

    unshare -n plugra/host/tests/page_lives_soak.py HOST_BINARY BIN_DIR WEB_DIR PAGE_DIR \
        MODULE_DIR LIVES [--trim] [-- WRAPPER...]

    unshare -n plugra/host/tests/page_lives_soak.py build/bin/plugra-host build/bin \
        plugra/web plugra/host/tests/page data/plugra 20 --trim

--trim: at the end, the allocator's account (malloc_stats, on the host's standard error) and
its free memory given back (malloc_trim, through gdb), with the resident memory after it.
WRAPPER runs the host (heaptrack -o FILE, env MALLOC_ARENA_MAX=2).
With a sanitizer build, the host ends through a normal exit (its X server goes first), so that
the leak check runs: ASAN_OPTIONS=log_path=FILE names where a report goes.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from p2p_live_chromium_test import Screen  # noqa: E402
from p2p_peers import P2PPeers  # noqa: E402
from page_leave_chromium_test import record  # noqa: E402
from page_rig import (PageRig, missing, peer, storage_settings, trace_lines,  # noqa: E402
                      verdict, wait_until)


def memory(pid):
    """VmRSS, RssAnon (MB) and the thread count of the process."""
    with open(f'/proc/{pid}/status') as f:
        status = f.read()

    def field(name):
        return int(re.search(name + r':\s+(\d+)', status)[1])
    return field('VmRSS') // 1024, field('RssAnon') // 1024, field('Threads')


def main():
    args = sys.argv[1:]
    wrapper = args[args.index('--') + 1:] if '--' in args else []
    args = args[:args.index('--')] if '--' in args else args
    trim = '--trim' in args
    args = [a for a in args if a != '--trim']
    host_bin, bin_dir, web_dir, page_dir, module_dir, lives = args[:6]
    lives = int(lives)
    skip = missing(('chromium', 'Xvfb', 'ip', 'ffmpeg', 'xdotool', 'xwininfo') +
                   (('gdb',) if trim else ()))
    if skip:
        return skip
    tmp = tempfile.mkdtemp(prefix='plugra_lives_')
    rig = PageRig(tmp)
    peers = P2PPeers(bin_dir, tmp)
    state = os.path.join(tmp, 'state')
    try:
        values = peers.start()
        storage = storage_settings(tmp, os.path.join(tmp, 'storage'))
        display = rig.start_xvfb('1024x768')
        xvfb = rig.procs[-1]
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM='xcb', HOME=tmp, TZ='UTC',
                   XDG_STATE_HOME=state, NEWP2P_CONFIG=values['newp2p_config'],
                   SUITE_AUDIO_DEVICE='null')
        host = {}

        def step(request):
            name = request.get('name')
            data = request.get('data', {})
            if name == 'values':
                return P2PPeers.page_values(values)
            if name == 'record':
                return record(host['screen'], storage)
            if name == 'ended':
                ok = wait_until(lambda: len(trace_lines(state, 'its control ended')) > data['life'],
                                30)
                rss, anon, threads = memory(host['pid'])
                print(f'life {data["life"]}: {rss} MB resident, {anon} MB anonymous, '
                      f'{threads} threads', flush=True)
                return {'ok': ok, 'detail': f'{rss} MB'}
            return {'ok': False, 'detail': f'unknown step {name}'}

        rig.serve(page_dir, web_dir, 'lives.html', step=step)
        subprocess.run([host_bin, '--config-home', tmp, '--register', '--allow-origin',
                        f'http://127.0.0.1:{rig.http_port}'], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        # The wrapper runs the host as its child (or becomes it: env): the host is the process
        # whose program is host_bin.
        rig.host = rig.add(peer(wrapper + [host_bin, '--config-home', tmp, '--module-folder',
                                           module_dir, '--port', '0'],
                                env=env, stdout=subprocess.PIPE))
        line = ''
        while not line.startswith('listening 127.0.0.1:'):
            line = rig.host.stdout.readline().decode()
            if not line:
                print('FAIL: the host did not start')
                return 1
        ws_port = int(line.rsplit(':', 1)[1])
        host['pid'] = next(p for p in [rig.host.pid] + _children(rig.host.pid)
                           if os.path.realpath(f'/proc/{p}/exe') == os.path.realpath(host_bin))
        print(f'before: {memory(host["pid"])[0]} MB resident', flush=True)
        host['screen'] = Screen(display, host['pid'], tmp)
        rig.open_page(f'lives.html?ws={ws_port}&lives={lives}', env)
        checks = rig.wait_result(lives * 120 + 60) or [
            {'name': 'the page reported', 'ok': False, 'detail': ''}]
        if trim:
            subprocess.run(['gdb', '-p', str(host['pid']), '-batch', '-ex',
                            'call (void)malloc_stats()', '-ex', 'call (int)malloc_trim(0)'],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print(f'after malloc_trim: {memory(host["pid"])[0]} MB resident', flush=True)
        # The X server first: the host leaves through exit(), and a sanitizer's leak check runs.
        xvfb.terminate()
        xvfb.wait()
        print(f'the host exited with {rig.host.wait(120)}')
        return verdict(checks, 2 * lives)
    finally:
        rig.close()
        peers.close()
        shutil.rmtree(tmp, ignore_errors=True)


def _children(pid):
    """The process's descendants."""
    found = []
    for p in os.listdir('/proc'):
        if p.isdigit():
            try:
                with open(f'/proc/{p}/stat') as f:
                    parent = int(f.read().rsplit(')', 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            if parent == pid:
                found += [int(p)] + _children(int(p))
    return found


if __name__ == '__main__':
    sys.exit(main())
