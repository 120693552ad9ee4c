#!/usr/bin/python3
"""The FTP server of the tests: one read-only user over the folder of generated files.

The password is read from the first line of standard input, so that it never shows up in a
command line. The chosen port is written to --port-file once the server listens.
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True, help="folder served to the user")
    parser.add_argument("--user", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    password = sys.stdin.readline().rstrip("\n")
    if not password:
        sys.exit("ftp server: no password on standard input")

    logging.basicConfig(filename=options.log, level=logging.INFO,
                        format="%(asctime)s %(levelname)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, password, options.root, perm="elr")

    handler = FTPHandler
    handler.authorizer = authorizer
    # A refused login answers at once instead of after the default three seconds.
    handler.auth_failed_timeout = 0
    handler.banner = "plovik test ftp server"

    server = FTPServer(("127.0.0.1", 0), handler)
    partial = options.port_file + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write("%d\n" % server.address[1])
    os.replace(partial, options.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
