#!/usr/bin/env python3
"""duzuzuda-cli login on a terminal: the prompt goes to stderr, the typed password is not
echoed, the terminal's echo is back afterwards; from a pipe nothing is prompted.

    cli_password_prompt.py CLI
"""
import os, pty, select, subprocess, sys, tempfile, termios, time

cli = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def read_until(fd, marker, seconds=30):
    seen = b""
    deadline = time.monotonic() + seconds
    while marker not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            seen += chunk
    return seen


with tempfile.TemporaryDirectory() as tmp:
    env = {"PATH": "/usr/bin:/bin", "HOME": tmp, "QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8"}
    args = [cli, "--offline", "--data-dir", os.path.join(tmp, "device"), "login", "kim@example.org"]

    master, slave = pty.openpty()
    process = subprocess.Popen(args, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    prompt = read_until(process.stderr.fileno(), b"Password: ")
    check(prompt.endswith(b"Password: "), "no prompt on stderr: %r" % prompt)
    check(not termios.tcgetattr(slave)[3] & termios.ECHO, "echo is on while the password is typed")
    os.write(master, b"calm sea 1\n")
    out, err = process.communicate(timeout=60)
    echoed = b""
    while select.select([master], [], [], 0.2)[0]:
        try:
            echoed += os.read(master, 4096)
        except OSError:
            break
    check(b"calm sea" not in echoed, "the password was echoed: %r" % echoed)
    check(termios.tcgetattr(slave)[3] & termios.ECHO, "echo is not back after the password")
    # Offline, the sign-in fails: status 1 and why.
    check(process.returncode == 1, "login offline exited with %d" % process.returncode)
    check(b"duzuzuda-cli: sign-in failed" in err, "no reason on stderr: %r" % err)
    check(b"calm sea" not in out + err, "the password appears in the output")
    os.close(master)
    os.close(slave)

    piped = subprocess.run(args, input=b"calm sea 1\n", capture_output=True, env=env, timeout=60)
    check(b"Password" not in piped.stderr, "a prompt although stdin is a pipe: %r" % piped.stderr)
    check(piped.returncode == 1, "piped login offline exited with %d" % piped.returncode)

print("%d failed" % len(failures) if failures else "1 passed, 0 failed")
sys.exit(1 if failures else 0)
