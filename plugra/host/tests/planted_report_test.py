#!/usr/bin/python3
"""A host test fails on a sanitizer's report of the host, whatever else passed.

Runs a host test script (calls_chromium_test.py by CTest) with a stand-in for plugra-host: the
real host, and once it ended a sanitizer's report line on its error output, as a faulty build
prints one at its exit (its exit code is the host's). The script must fail with exactly that
reason: exit code 1, its line "FAIL plugra-host did not end cleanly: a sanitizer reported: ...",
and no other failing check.

    planted_report_test.py SCRIPT HOST_BINARY [SCRIPT_ARGS...]

Exits 77 (skipped) when the script skips.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

PLANTED = 'ERROR: AddressSanitizer: planted report of a faulty build'
SKIP = 77

# The host started by its stand-in; SIGTERM and SIGINT passed on to it, its exit code kept.
STAND_IN = '''#!/bin/sh
"{host}" "$@" &
child=$!
trap 'kill -TERM $child 2>/dev/null' TERM INT
wait $child
status=$?
while kill -0 $child 2>/dev/null; do wait $child; status=$?; done
echo "==$$=={planted}" >&2
exit $status
'''


def main():
    script, host = sys.argv[1:3]
    tmp = tempfile.mkdtemp(prefix='plugra_planted_')
    try:
        stand_in = os.path.join(tmp, 'plugra-host')  # the name the script judges it by
        with open(stand_in, 'w') as f:
            f.write(STAND_IN.format(host=host, planted=PLANTED))
        os.chmod(stand_in, stat.S_IRWXU)
        run = subprocess.run([sys.executable, script, stand_in] + sys.argv[3:],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        out = run.stdout.decode(errors='replace')
        sys.stdout.write(out)
        if run.returncode == SKIP:
            return SKIP
        failing = [line for line in out.splitlines() if line.startswith('FAIL')]
        want = 'FAIL plugra-host did not end cleanly: a sanitizer reported: '
        problems = []
        if run.returncode != 1:
            problems.append(f'the script exited with {run.returncode}, not 1')
        if len(failing) != 1 or not failing[0].startswith(want) or PLANTED not in failing[0]:
            problems.append(f'its failing lines are {failing}, not the planted report alone')
        for p in problems:
            print('FAIL ' + p)
        return 1 if problems else 0
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
