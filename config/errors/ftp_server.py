#!/usr/bin/env python3
"""A throwaway FTP server on loopback for the error submission tests.

  ftp_server.py start DIR PORT   serves DIR/root (with an empty folder "dumps") on
                                 127.0.0.1:PORT to user tqftp / tqftpsecret; the server ends
                                 by itself after 20 minutes if nobody stops it
  ftp_server.py stop DIR         stops the server of DIR

The server runs in a process of its own whose id is kept in DIR/pid.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

USER = "tqftp"
PASSWORD = "tqftpsecret"
LIFETIME = 20 * 60


def serve(root, port):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, root, perm="elradfmw")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.masquerade_address = "127.0.0.1"
    server = FTPServer(("127.0.0.1", port), handler)
    deadline = time.monotonic() + LIFETIME
    while time.monotonic() < deadline:
        server.serve_forever(timeout=1, blocking=False)
    server.close_all()


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def stop(directory):
    pid_file = os.path.join(directory, "pid")
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(pid_file)


def start(directory, port):
    stop(directory)
    root = os.path.join(directory, "root")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "dumps"))
    log = open(os.path.join(directory, "server.log"), "w")
    process = subprocess.Popen([sys.executable, __file__, "serve", root, str(port)],
                               stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(directory, "pid"), "w") as f:
        f.write(str(process.pid))
    for _ in range(100):
        if listening(port):
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.1)
    print("ftp_server.py: the server did not start; see " + log.name, file=sys.stderr)
    stop(directory)
    return 1


def main(argv):
    if len(argv) >= 4 and argv[1] == "start":
        os.makedirs(argv[2], exist_ok=True)
        return start(argv[2], int(argv[3]))
    if len(argv) >= 3 and argv[1] == "stop":
        stop(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "serve":
        serve(argv[2], int(argv[3]))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
