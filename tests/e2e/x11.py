"""The few X11 requests the harness needs that xdotool/xprop cannot make:
EWMH client messages to the window manager (maximize, fullscreen, close,
activate) and a root-window screenshot written as PNG. Plain X11 protocol
over the display's Unix socket, so no extra package is needed."""

import os
import socket
import struct
import zlib

SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20


class XError(OSError):
    def __init__(self, code, value):
        super().__init__(f"X error {code} (resource 0x{value:x})")
        self.code = code


def _pad(n):
    return (4 - n % 4) % 4


class Display:
    def __init__(self, display=None):
        display = display or os.environ["DISPLAY"]
        num = display.split(":", 1)[1].split(".", 1)[0]
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(f"/tmp/.X11-unix/X{num}")
        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = self._recv(8)
        if head[0] != 1:
            raise OSError(f"X server refused the connection: {self._recv(head[1])!r}")
        extra = self._recv(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_len, = struct.unpack_from("<H", extra, 16)
        n_formats = extra[21]
        self.formats = {}
        off = 32 + vendor_len + _pad(vendor_len)
        for _ in range(n_formats):
            depth, bpp, pad = struct.unpack_from("<BBB", extra, off)
            self.formats[depth] = (bpp, pad)
            off += 8
        self.id_base, self.id_mask = struct.unpack_from("<II", extra, 4)
        self.next_id = 1
        self.root, = struct.unpack_from("<I", extra, off)
        self.width, self.height = struct.unpack_from("<HH", extra, off + 20)
        self.root_depth = extra[off + 38]
        self.seq = 0
        self._atoms = {}

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _recv(self, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise OSError("X server closed the connection")
            buf += chunk
        return bytes(buf)

    def _request(self, data, reply=False):
        """Sends one request; with reply=True waits for its reply. An X error
        for it raises XError (e.g. a window that went away)."""
        self.sock.sendall(data)
        self.seq = (self.seq + 1) & 0xFFFF
        if not reply:
            return None
        while True:
            msg = self._recv(32)
            kind = msg[0]
            if kind == 0:
                raise XError(msg[1], struct.unpack_from("<I", msg, 4)[0])
            if kind == 1:
                extra_len, = struct.unpack_from("<I", msg, 4)
                return msg + self._recv(extra_len * 4)
            # an event: ignore and keep reading

    def sync(self):
        self._request(struct.pack("<BxH", 43, 1), reply=True)  # GetInputFocus

    def atom(self, name):
        if name not in self._atoms:
            b = name.encode()
            req = struct.pack("<BBHHxx", 16, 0, 2 + (len(b) + _pad(len(b))) // 4, len(b)) + b + b"\0" * _pad(len(b))
            self._atoms[name], = struct.unpack_from("<I", self._request(req, reply=True), 8)
        return self._atoms[name]

    def get_property(self, window, name, type_atom=0, max_longs=1 << 20):
        """Returns (format, type atom, raw bytes) or None when not set."""
        req = struct.pack("<BBHIIIII", 20, 0, 6, window, self.atom(name), type_atom, 0, max_longs)
        reply = self._request(req, reply=True)
        fmt = reply[1]
        ptype, _after, n = struct.unpack_from("<III", reply, 8)
        if ptype == 0:
            return None
        return fmt, ptype, reply[32:32 + n * (fmt // 8)]

    def get_cardinals(self, window, name):
        p = self.get_property(window, name)
        if p is None or p[0] != 32:
            return None
        return list(struct.unpack(f"<{len(p[2]) // 4}I", p[2]))

    def get_text(self, window, name):
        p = self.get_property(window, name)
        if p is None or p[0] != 8:
            return None
        utf8 = self.atom("UTF8_STRING")
        return p[2].decode("utf-8" if p[1] == utf8 else "latin-1", "replace")

    def atom_name(self, atom):
        reply = self._request(struct.pack("<BxHI", 17, 2, atom), reply=True)
        n, = struct.unpack_from("<H", reply, 8)
        return reply[32:32 + n].decode("latin-1")

    def geometry(self, window):
        """(x, y, width, height) of the window's inside, in root coordinates."""
        reply = self._request(struct.pack("<BxHI", 14, 2, window), reply=True)
        w, h = struct.unpack_from("<HH", reply, 16)
        reply = self._request(struct.pack("<BxHIIhh", 40, 4, window, self.root, 0, 0), reply=True)
        x, y = struct.unpack_from("<hh", reply, 12)
        return x, y, w, h

    def map_state(self, window):
        """0 unmapped, 1 unviewable, 2 viewable."""
        return self._request(struct.pack("<BxHI", 3, 2, window), reply=True)[26]

    def children(self, window):
        reply = self._request(struct.pack("<BxHI", 15, 2, window), reply=True)
        n, = struct.unpack_from("<H", reply, 16)
        return list(struct.unpack_from(f"<{n}I", reply, 32))

    def change_property(self, window, name, type_name, fmt, data):
        """Sets a property; data is bytes (format 8) or a list of ints (32)."""
        raw = data if fmt == 8 else struct.pack(f"<{len(data)}I", *data)
        n = len(raw) if fmt == 8 else len(data)
        req = struct.pack("<BBHIIIBxxxI", 18, 0, 6 + (len(raw) + _pad(len(raw))) // 4, window,
                          self.atom(name), self.atom(type_name), fmt, n) + raw + b"\0" * _pad(len(raw))
        self._request(req)

    def create_probe(self, x, y, w, h, title, wm_class=("probe", "Probe"), motif_decorations=None):
        """Maps a bare top-level window, to check how the WM treats one.
        motif_decorations=0 asks for no title bar, as GTK does for an
        undecorated window. Destroy it with destroy(); never ask the WM to
        close it (it would end this connection)."""
        wid = self.id_base | (self.next_id & self.id_mask)
        self.next_id += 1
        req = struct.pack("<BBHIIhhHHHHIII", 1, 0, 9, wid, self.root, x, y, w, h, 0, 1, 0, 0x2, 0xFFFFFF)
        self._request(req)
        self.change_property(wid, "WM_NAME", "STRING", 8, title.encode("latin-1"))
        self.change_property(wid, "_NET_WM_NAME", "UTF8_STRING", 8, title.encode())
        self.change_property(wid, "WM_CLASS", "STRING", 8, "\0".join(wm_class).encode() + b"\0")
        self.change_property(wid, "_NET_WM_PID", "CARDINAL", 32, [os.getpid()])
        if motif_decorations is not None:
            self.change_property(wid, "_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", 32, [2, 0, motif_decorations, 0, 0])
        self._request(struct.pack("<BxHI", 8, 2, wid))  # MapWindow
        self.sync()
        return wid

    def destroy(self, window):
        self._request(struct.pack("<BxHI", 4, 2, window))
        self.sync()

    def client_message(self, window, type_name, data):
        """Sends an EWMH request about `window` to the window manager."""
        values = [(self.atom(v) if isinstance(v, str) else v) for v in data] + [0] * (5 - len(data))
        event = struct.pack("<BBHII5I", 33, 32, 0, window, self.atom(type_name), *values)
        req = struct.pack("<BBHII", 25, 0, 11, self.root, SUBSTRUCTURE_REDIRECT | SUBSTRUCTURE_NOTIFY) + event
        self._request(req)
        self.sync()

    def set_state(self, window, action, prop1, prop2=0):
        """action: 0 remove, 1 add, 2 toggle; props like '_NET_WM_STATE_FULLSCREEN'."""
        self.client_message(window, "_NET_WM_STATE", [action, prop1, prop2, 1])

    def close_window(self, window):
        self.client_message(window, "_NET_CLOSE_WINDOW", [0, 1])

    def activate(self, window):
        self.client_message(window, "_NET_ACTIVE_WINDOW", [1, 0, 0])

    def screenshot_png(self, path):
        """Writes the whole root window to `path` as an RGB PNG."""
        w, h = self.width, self.height
        req = struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, 0, 0, w, h, 0xFFFFFFFF)
        reply = self._request(req, reply=True)
        depth = reply[1]
        data = reply[32:]
        bpp, pad = self.formats.get(depth, (32, 32))
        if bpp != 32:
            raise OSError(f"screenshot supports 32 bits per pixel only, not {bpp}")
        stride = w * 4
        rows = []
        for y in range(h):
            row = data[y * stride:(y + 1) * stride]
            rgb = bytearray(w * 3)
            rgb[0::3] = row[2::4]
            rgb[1::3] = row[1::4]
            rgb[2::3] = row[0::4]
            rows.append(b"\0" + bytes(rgb))
        raw = zlib.compress(b"".join(rows), 6)

        def chunk(tag, payload):
            return struct.pack(">I", len(payload)) + tag + payload + struct.pack(">I", zlib.crc32(tag + payload))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", raw) + chunk(b"IEND", b""))
