"""An FTP server for tests: one user with a password, writing into one folder, on 127.0.0.1 with a
free port, which it prints as its first line. Ends when its standard input closes."""
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main(user, password, folder):
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, folder, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.socket.getsockname()[1], flush=True)

    def watch():
        sys.stdin.read()
        server.close_all()

    threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(handle_exit=False)
    except Exception:
        pass


if __name__ == "__main__":
    main(*sys.argv[1:4])
