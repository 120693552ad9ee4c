#!/usr/bin/python3
"""A small HTTP/1.1 server that misbehaves on purpose, for the download tests.

The first path segment chooses the behaviour, the last one names a file of the served folder;
README.md in this folder lists the grammar. Every request is logged as one JSON object per line
before it is answered, so a test can check exactly what the client asked for.
"""

import argparse
import base64
import datetime
import json
import os
import random
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HUGE_LENGTH = 5_000_000_000
STALL_SECONDS = 60
ENDLESS_CHUNK = 16 * 1024
ENDLESS_PAUSE = 0.01
BLOCK = 64 * 1024


class BadRequest(Exception):
    pass


class NotFound(Exception):
    pass


class FaultState:
    """What the server remembers between requests, keyed by request path and query."""

    def __init__(self):
        self._lock = threading.Lock()
        self._visited = set()
        self._counts = {}

    def first_visit(self, key):
        with self._lock:
            if key in self._visited:
                return False
            self._visited.add(key)
            return True

    def next_count(self, key):
        with self._lock:
            count = self._counts.get(key, 0)
            self._counts[key] = count + 1
            return count

    def forget(self, key=None):
        with self._lock:
            if key is None:
                self._visited.clear()
                self._counts.clear()
            else:
                self._visited.discard(key)
                self._counts.pop(key, None)


class RequestLog:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8", buffering=1)

    def write(self, record):
        line = json.dumps(record, ensure_ascii=True)
        with self._lock:
            self._file.write(line + "\n")


class Resource:
    """A file as announced to the client: its real bytes, then zero padding when padded."""

    def __init__(self, path, announced=None, padded=False):
        self.path = path
        self.real_size = os.path.getsize(path)
        self.size = self.real_size if announced is None else announced
        self.padded = padded


class ByteRange:
    def __init__(self, first, last, partial):
        self.first = first
        self.last = last
        self.partial = partial

    @property
    def length(self):
        return self.last - self.first + 1


def parse_range(header, size):
    """The single byte range asked for, None when unsatisfiable, the whole body otherwise."""
    whole = ByteRange(0, size - 1, False)
    if not header or not header.startswith("bytes=") or "," in header:
        return whole
    first_text, _, last_text = header[len("bytes="):].strip().partition("-")
    try:
        if first_text == "":
            suffix = int(last_text)
            if suffix <= 0 or size == 0:
                return None
            return ByteRange(max(0, size - suffix), size - 1, True)
        first = int(first_text)
        last = int(last_text) if last_text else size - 1
    except ValueError:
        return whole
    if first >= size or last < first:
        return None
    return ByteRange(first, min(last, size - 1), True)


def parse_number(text, low, high):
    try:
        value = int(text)
    except ValueError:
        raise BadRequest("not a number: " + text)
    if value < low or value > high:
        raise BadRequest("out of range: " + text)
    return value


class FaultHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PlovikFault/1"
    timeout = 120

    def log_message(self, format, *args):  # the JSON request log replaces the default one
        pass

    def do_GET(self):
        self._answer(send_body=True)

    def do_HEAD(self):
        self._answer(send_body=False)

    # Dispatch

    def _answer(self, send_body):
        self.send_body = send_body
        target = urllib.parse.urlsplit(self.path)
        self.state_key = target.path + ("?" + target.query if target.query else "")
        self.server.request_log.write({
            "time": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds"),
            "unix": time.time(),
            "method": self.command,
            "path": self.path,
            "range": self.headers.get("Range"),
            "cookie": self.headers.get("Cookie"),
            "host": self.headers.get("Host"),
            "client_port": self.client_address[1],
        })
        segments = [urllib.parse.unquote(s, errors="surrogateescape") for s in target.path.split("/")[1:]]
        try:
            route = self.ROUTES.get(segments[0] if segments else "")
            if route is None:
                raise NotFound()
            route(self, segments[1:])
        except NotFound:
            self._text_reply(404, "not found\n")
        except BadRequest as error:
            self._text_reply(400, str(error) + "\n")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def _file(self, name):
        if not name or "/" in name or name in (".", ".."):
            raise NotFound()
        path = os.path.join(self.server.files_dir, name)
        if not os.path.isfile(path):
            raise NotFound()
        return path

    def _args(self, segments, count):
        if len(segments) != count:
            raise NotFound()
        return segments

    # Behaviours

    def _plain(self, segments):
        (name,) = self._args(segments, 1)
        self._send_resource(Resource(self._file(name)))

    def _drop(self, segments):
        count, name = self._args(segments, 2)
        self._send_resource(Resource(self._file(name)), cut_after=parse_number(count, 0, 1 << 40))

    def _drop_once(self, segments):
        count, name = self._args(segments, 2)
        resource = Resource(self._file(name))
        cut = parse_number(count, 0, 1 << 40)
        if self.send_body and self.server.state.first_visit(self.state_key):
            self._send_resource(resource, cut_after=cut)
        else:
            self._send_resource(resource)

    def _auth_drop_once(self, segments):
        """Basic authentication as USER:PASSWORD, and the first body cut after COUNT bytes."""
        user, password, count, name = self._args(segments, 4)
        expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        if self.headers.get("Authorization") != expected:
            self._text_reply(401, "authentication required\n", [("WWW-Authenticate", 'Basic realm="plovik fault"')])
            return
        resource = Resource(self._file(name))
        # The probe asks without a range: only the first ranged request is cut.
        if self.headers.get("Range") is not None and self.server.state.first_visit(self.state_key):
            self._send_resource(resource, cut_after=parse_number(count, 0, 1 << 40))
        else:
            self._send_resource(resource)

    def _stall(self, segments):
        count, name = self._args(segments, 2)
        self._send_resource(Resource(self._file(name)), stall_after=parse_number(count, 0, 1 << 40))

    def _stall_first(self, segments):
        """An answer from byte 0 (asked with or without a range) stalls after N bytes."""
        count, name = self._args(segments, 2)
        resource = Resource(self._file(name))
        asked = self.headers.get("Range")
        if asked is None or asked.startswith("bytes=0-"):
            self._send_resource(resource, stall_after=parse_number(count, 0, 1 << 40))
        else:
            self._send_resource(resource)

    def _status(self, segments):
        code_text, name = self._args(segments, 2)
        code = parse_number(code_text, 400, 599)
        resource = Resource(self._file(name))
        if self.headers.get("Range") is None:
            self._send_resource(resource)
            return
        headers = []
        if code == 401:
            headers.append(("WWW-Authenticate", 'Basic realm="plovik fault"'))
        if code == 416:
            headers.append(("Content-Range", "bytes */%d" % resource.size))
        self._text_reply(code, "status %d for a range request\n" % code, headers)

    def _changing_size(self, segments):
        (name,) = self._args(segments, 1)
        path = self._file(name)
        grown = self.server.state.next_count(self.state_key)
        self._send_resource(Resource(path, os.path.getsize(path) + grown, padded=True))

    def _no_length(self, segments):
        (name,) = self._args(segments, 1)
        resource = Resource(self._file(name))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.send_body:
            self._copy(resource, ByteRange(0, resource.size - 1, False), resource.size)

    def _flaky(self, segments):
        percent, name = self._args(segments, 2)
        share = parse_number(percent, 0, 100)
        self._send_resource(Resource(self._file(name)), flaky_share=share)

    def _huge_length(self, segments):
        (name,) = self._args(segments, 1)
        self._send_resource(Resource(self._file(name), HUGE_LENGTH))

    def _disposition(self, segments):
        filename, name = self._args(segments, 2)
        self._send_resource(Resource(self._file(name)),
                            headers=[("Content-Disposition", 'attachment; filename="%s"' % filename)])

    def _disposition_raw(self, segments):
        value, name = self._args(segments, 2)
        self._send_resource(Resource(self._file(name)), headers=[("Content-Disposition", value)])

    def _redirect(self, segments):
        (name,) = self._args(segments, 1)
        self._file(name)
        self._redirect_to("/files/" + urllib.parse.quote(name))

    def _redirect_host(self, segments):
        """A redirect to the same file under another host name of this server."""
        host, name = self._args(segments, 2)
        self._file(name)
        target = urllib.parse.urlsplit(self.path)
        query = "?" + target.query if target.query else ""
        self._redirect_to("http://%s:%d/files/%s%s" % (host, self.server.server_address[1],
                                                       urllib.parse.quote(name), query))

    def _redirect_loop(self, segments):
        if segments == []:
            self._redirect_to("/redirect-loop/again")
        elif segments == ["again"]:
            self._redirect_to("/redirect-loop")
        else:
            raise NotFound()

    def _redirect_file(self, segments):
        self._args(segments, 0)
        self._redirect_to("file:///etc/passwd")

    def _endless(self, segments):
        self._args(segments, 0)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        if not self.send_body:
            return
        self.close_connection = True
        chunk = b"%x\r\n" % ENDLESS_CHUNK + os.urandom(ENDLESS_CHUNK) + b"\r\n"
        while True:
            self.wfile.write(chunk)
            time.sleep(ENDLESS_PAUSE)

    def _lying_range(self, segments, lie):
        """A 206 to every range request, its Content-Range and body changed by lie(first, last)."""
        *count, name = segments
        if len(count) > 1:
            raise NotFound()
        amount = parse_number(count[0], 0, 1 << 40) if count else 0
        resource = Resource(self._file(name))
        wanted = parse_range(self.headers.get("Range"), resource.size)
        if wanted is None or not wanted.partial:
            self._send_resource(resource)
            return
        first, last = lie(wanted.first, wanted.last, amount, resource.size)
        sent = ByteRange(first, last, True)
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(sent.length))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, resource.size))
        self.end_headers()
        if self.send_body:
            self._copy(resource, sent, sent.length)

    def _range_shift(self, segments):
        self._lying_range(segments, lambda first, last, amount, size: (min(first + amount, last), last))

    def _range_short(self, segments):
        self._lying_range(segments, lambda first, last, amount, size: (first, min(last, first + amount - 1)))

    def _range_long(self, segments):
        self._lying_range(segments, lambda first, last, amount, size: (first, size - 1))

    def _unasked_range(self, segments):
        """A 206 with bytes OFFSET to the end to every request, ranged or not."""
        offset_text, name = self._args(segments, 2)
        resource = Resource(self._file(name))
        first = parse_number(offset_text, 0, max(resource.size - 1, 0))
        sent = ByteRange(first, resource.size - 1, True)
        self.send_response(206)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(sent.length))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (sent.first, sent.last, resource.size))
        self.end_headers()
        if self.send_body:
            self._copy(resource, sent, sent.length)

    def _no_ranges(self, segments):
        """Announces ranges, then answers every request with the whole file."""
        (name,) = self._args(segments, 1)
        self._whole_file(Resource(self._file(name)))

    def _no_ranges_growing(self, segments):
        """As no-ranges, with a file one byte longer at every request, as changing-size."""
        (name,) = self._args(segments, 1)
        path = self._file(name)
        grown = self.server.state.next_count(self.state_key)
        self._whole_file(Resource(path, os.path.getsize(path) + grown, padded=True))

    def _whole_file(self, resource):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(resource.size))
        self.end_headers()
        if not self.send_body:
            return
        self.bytes_sent = 0
        try:
            self._copy(resource, ByteRange(0, resource.size - 1, False), resource.size)
        finally:
            # How much of the body went out before the client ended the transfer.
            self.server.request_log.write({"path": self.path, "sent": self.bytes_sent})

    def _trickle(self, code, length):
        """An error answer whose body comes one byte a second."""
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        self.close_connection = True
        if not self.send_body:
            return
        for _ in range(length):
            self.wfile.write(b"x")
            self.wfile.flush()
            time.sleep(1)

    def _slow_error(self, segments):
        code_text, name = self._args(segments, 2)
        self._file(name)
        self._trickle(parse_number(code_text, 400, 599), 1000)

    def _trickle_503(self, segments):
        (name,) = self._args(segments, 1)
        resource = Resource(self._file(name))
        if self.headers.get("Range") is None:
            self._send_resource(resource)
        else:
            self._trickle(503, 1000)

    def _reset(self, segments):
        if segments:
            target = urllib.parse.urlsplit(self.path)
            forgotten = target.path[len("/reset"):] + ("?" + target.query if target.query else "")
            self.server.state.forget(forgotten)
        else:
            self.server.state.forget()
        self._text_reply(200, "reset\n")

    ROUTES = {
        "files": _plain,
        "drop": _drop,
        "drop-once": _drop_once,
        "auth-drop-once": _auth_drop_once,
        "stall": _stall,
        "stall-first": _stall_first,
        "status": _status,
        "changing-size": _changing_size,
        "no-length": _no_length,
        "flaky": _flaky,
        "huge-length": _huge_length,
        "disposition": _disposition,
        "disposition-raw": _disposition_raw,
        "redirect": _redirect,
        "redirect-host": _redirect_host,
        "redirect-loop": _redirect_loop,
        "redirect-file": _redirect_file,
        "endless": _endless,
        "range-shift": _range_shift,
        "range-short": _range_short,
        "range-long": _range_long,
        "no-ranges": _no_ranges,
        "unasked-range": _unasked_range,
        "no-ranges-growing": _no_ranges_growing,
        "slow-error": _slow_error,
        "trickle-503": _trickle_503,
        "reset": _reset,
    }

    # Replies

    def send_header(self, keyword, value):
        if value.isascii() and "\r" not in value and "\n" not in value:
            super().send_header(keyword, value)
            return
        # A header value chosen by a test (Content-Disposition) goes out byte for byte.
        raw = value.encode("utf-8", errors="surrogateescape")
        self._headers_buffer.append(keyword.encode("latin-1") + b": " + raw + b"\r\n")

    def _text_reply(self, code, text, headers=()):
        body = text.encode("utf-8")
        self.send_response(code)
        for key, value in headers:
            self.send_header(key, value)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.send_body:
            self.wfile.write(body)

    def _redirect_to(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _send_resource(self, resource, cut_after=None, stall_after=None, flaky_share=0, headers=()):
        wanted = parse_range(self.headers.get("Range"), resource.size)
        if wanted is None:
            self._text_reply(416, "range not satisfiable\n",
                             [("Content-Range", "bytes */%d" % resource.size)])
            return
        if wanted.length > 0 and random.randrange(100) < flaky_share:
            cut_after = random.randrange(wanted.length)
        self.send_response(206 if wanted.partial else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(max(0, wanted.length)))
        if wanted.partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (wanted.first, wanted.last, resource.size))
        for key, value in headers:
            self.send_header(key, value)
        self.end_headers()
        if not self.send_body:
            return
        limit = wanted.length
        for bound in (cut_after, stall_after):
            if bound is not None and bound < limit:
                limit = bound
        sent = self._copy(resource, wanted, limit)
        if stall_after is not None and stall_after < wanted.length:
            time.sleep(STALL_SECONDS)
            self.close_connection = True
        elif sent < wanted.length:
            self.close_connection = True

    def _copy(self, resource, wanted, limit):
        """Writes up to limit bytes of the range; returns how many were written."""
        sent = 0
        position = wanted.first
        with open(resource.path, "rb") as source:
            source.seek(min(position, resource.real_size))
            while sent < limit:
                step = min(BLOCK, limit - sent)
                if position < resource.real_size:
                    block = source.read(min(step, resource.real_size - position))
                elif resource.padded:
                    block = bytes(step)
                else:
                    break
                if not block:
                    break
                self.wfile.write(block)
                sent += len(block)
                self.bytes_sent = getattr(self, "bytes_sent", 0) + len(block)
                position += len(block)
        return sent


class FaultServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # A segmented download opens many connections at once.
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--files", required=True, help="folder of the files to serve")
    parser.add_argument("--log", required=True, help="JSON lines request log")
    parser.add_argument("--port-file", required=True, help="where to write the chosen port")
    options = parser.parse_args()

    server = FaultServer(("127.0.0.1", 0), FaultHandler)
    server.files_dir = options.files
    server.state = FaultState()
    server.request_log = RequestLog(options.log)
    port_file = options.port_file + ".partial"
    with open(port_file, "w", encoding="ascii") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(port_file, options.port_file)
    print("fault server on 127.0.0.1:%d" % server.server_address[1], file=sys.stderr, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
