# SPDX-License-Identifier: GPL-3.0-or-later
"""The command line: `stashpad VERB` talks to the program running on the same
display, byte for byte, and the program stays itself whatever a client does."""

import fcntl
import os
import shlex
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import unittest

from harness import STASHPAD, DesktopTestCase, Stashpad, wait_for

EVERY_BYTE = bytes(range(1, 256))
NOBODY = 65534


def request_bytes(*words, text=None):
    """A request as the client frames it: the words, then perhaps a text."""
    payload = struct.pack("<I", len(words))
    for word in words:
        payload += struct.pack("<I", len(word)) + word
    payload += b"\1" + text if text is not None else b"\0"
    return struct.pack("<Q", len(payload)) + payload


def read_reply(connection):
    """(status, bytes) of one reply, or None when the program closed first."""
    data = b""
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
        if len(data) >= 8 and len(data) >= 8 + struct.unpack("<Q", data[:8])[0]:
            break
    if len(data) < 9:
        return None
    return data[8], data[9:8 + struct.unpack("<Q", data[:8])[0]]


class CommandLineTestCase(DesktopTestCase):
    def cli(self, *args, input=b"", env=None, user=None, timeout=60, stdout=subprocess.PIPE):
        """Runs `stashpad args`, as `user` if given; returns (exit code,
        standard output, standard error)."""
        kwargs = {}
        binary = STASHPAD
        env = dict(env or self.desktop.env)
        if user is not None:
            kwargs = dict(user=user, group=user, extra_groups=[])
            binary = self.client_for_others()
            # The other user can read no file of the build's folder and write
            # none: a sanitizer's report goes to standard error, where the
            # failed exit code shows it, and its suppressions (none today) stay
            # unread.
            if "TSAN_OPTIONS" in env:
                env["TSAN_OPTIONS"] = " ".join(
                    option for option in env["TSAN_OPTIONS"].split()
                    if not option.startswith(("log_path=", "suppressions=")))
        result = subprocess.run([binary, *args], env=env, input=input,
                                stdout=stdout, stderr=subprocess.PIPE, timeout=timeout,
                                **kwargs)
        return result.returncode, result.stdout, result.stderr

    def client_for_others(self):
        """The client, copied where every user can run it: the build may lie
        in a folder of its user's own. The command line needs nothing else
        from the build (its libraries are the system's)."""
        if getattr(self, "_client_for_others", None) is None:
            folder = tempfile.mkdtemp(prefix="stashpad-client-", dir="/tmp")
            self.addCleanup(shutil.rmtree, folder, True)
            os.chmod(folder, 0o755)
            self._client_for_others = shutil.copy(STASHPAD, os.path.join(folder, "stashpad"))
            os.chmod(self._client_for_others, 0o755)
        return self._client_for_others

    def ok(self, *args, input=b""):
        """Standard output of a command that must succeed."""
        code, out, err = self.cli(*args, input=input)
        self.assertEqual(code, 0, f"stashpad {' '.join(args)}: {err!r}")
        self.assertEqual(err, b"")
        return out

    def refused(self, *args, input=b"", code=1):
        """Standard error of a command that must fail with `code`."""
        got, out, err = self.cli(*args, input=input)
        self.assertEqual(got, code, f"stashpad {' '.join(args)}: {out!r} {err!r}")
        self.assertEqual(out, b"")
        return err.decode(errors="replace")

    @property
    def socket_path(self):
        return os.path.join(self.desktop.env["XDG_RUNTIME_DIR"],
                            f"Stashpad.V3.{self.desktop.display}.sock")

    def connect(self):
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(connection.close)
        connection.settimeout(30)
        connection.connect(self.socket_path)
        return connection

    def visible(self):
        """True when the main window is mapped and not iconified."""
        result = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                   str(self.app.process.pid), "--name", "^Stashpad: "],
                                  check=False)
        state = self.desktop.run(["xprop", "-id", self.app.window, "_NET_WM_STATE"],
                                 check=False).stdout
        return self.app.window.encode() in result.stdout.split() and b"HIDDEN" not in state

    def active(self):
        """True when the main window has the keyboard."""
        return self.desktop.run(["xdotool", "getwindowfocus", "-f"],
                                check=False).stdout.strip().decode() == self.app.window


class WithoutAnInstanceTest(CommandLineTestCase):
    start_program = False

    def test_help_and_version_need_no_display(self):
        env = {name: value for name, value in self.desktop.env.items() if name != "DISPLAY"}
        code, out, err = self.cli("--help", env=env)
        self.assertEqual((code, err), (0, b""))
        self.assertTrue(out.startswith(b"usage: stashpad"), out)
        for verb in (b"list [--null]", b"select N|NAME|next|prev", b"quit"):
            self.assertIn(verb, out)
        code, out, err = self.cli("--version", env=env)
        self.assertEqual((code, out, err), (0, b"stashpad 3.3\n", b""))

    def test_bad_words_say_what_is_wrong_in_one_line_and_exit_with_2(self):
        for words, wrong in (
                (["frob"], "unknown verb 'frob'"),
                (["get", "1", "2"], "'get' takes at most one clip, N or NAME"),
                (["select"], "'select' takes one clip: N, NAME, next or prev"),
                (["mode", "slide"],
                 "there is no mode 'slide'; say sliding, fixed, append, rotate or next"),
                (["select", "0"], "there is no clip 0; clips count from 1"),
                (["list", "--nul"], "'list' takes only --null, not '--nul'")):
            with self.subTest(words):
                err = self.refused(*words, code=2)
                self.assertEqual(err, f"stashpad: {wrong}\n"
                                      "Try 'stashpad --help' for the usage.\n")

    def test_no_instance_is_exit_3(self):
        err = self.refused("status", code=3)
        self.assertEqual(err, f"stashpad: not running on display {self.desktop.display}\n")
        # `set` says so before it waits for a text.
        err = self.refused("set", input=b"text", code=3)
        self.assertIn("not running", err)
        # A socket an ended instance left behind is not an instance.
        leftover = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        leftover.bind(self.socket_path)
        leftover.close()
        self.refused("get", code=3)
        env = {name: value for name, value in self.desktop.env.items() if name != "DISPLAY"}
        code, _, err = self.cli("get", env=env)
        self.assertEqual(code, 3, err)


class BytesTest(CommandLineTestCase):
    def test_every_byte_value_goes_both_ways(self):
        self.desktop.copy(EVERY_BYTE)
        wait_for(lambda: self.ok("get") == EVERY_BYTE, what="the copy, byte for byte")

        self.ok("set", "2", input=EVERY_BYTE[::-1])
        self.assertEqual(self.ok("get", "2"), EVERY_BYTE[::-1])
        self.ok("select", "2")
        self.assertEqual(self.desktop.paste(), EVERY_BYTE[::-1])

        for value in range(1, 256):
            byte = bytes([value])
            self.ok("set", "3", input=byte)
            self.assertEqual(self.ok("get", "3"), byte, f"byte {value}")
        self.assertEqual(self.ok("list", "--null").split(b"\0"),
                         [EVERY_BYTE, EVERY_BYTE[::-1], b"\xff", b"", b"", b""])

    def test_set_reads_a_large_text_and_get_writes_it(self):
        text = b"".join(b"%08d line\n" % n for n in range((4 << 20) // 14)) + EVERY_BYTE
        self.ok("set", input=text)
        self.app.wait_title("Stashpad: (1) 00000000 line")
        self.assertEqual(self.ok("get"), text)  # into a pipe
        with tempfile.TemporaryFile() as file:  # and into a file
            self.assertEqual(self.cli("get", stdout=file)[0], 0)
            file.seek(0)
            self.assertEqual(file.read(), text)
        self.assertEqual(self.desktop.paste(timeout=30), text)


class VerbsTest(CommandLineTestCase):
    def test_list_select_and_the_clipboard(self):
        self.copy_and_wait(b"alpha", "Stashpad: (1) alpha")
        self.copy_and_wait(b"beta\nmore", "Stashpad: (1) beta \nmore")
        self.assertEqual(self.ok("list"),
                         b"* (1) beta  more\n  (2) alpha\n  (3) (empty)\n  (4) (empty)\n"
                         b"  (5) (empty)\n")
        self.assertEqual(self.ok("list", "--null"), b"beta\nmore\0alpha\0\0\0\0")

        self.ok("select", "alpha")  # by the first words that name it
        self.app.wait_title("Stashpad: (2) alpha")
        self.assertEqual(self.desktop.paste(), b"alpha")
        self.ok("name", "1", "greek letter")
        self.ok("select", "greek letter")  # by its name
        self.app.wait_title("Stashpad: (1) greek letter")
        self.assertEqual(self.desktop.paste(), b"beta\nmore")
        self.ok("select", "next")  # as Ctrl+N: from the first clip to the last
        self.app.wait_title("Stashpad: (5) (empty)")
        self.ok("select", "prev")  # as Ctrl+P
        self.app.wait_title("Stashpad: (1) greek letter")
        self.ok("select", "2")
        self.app.wait_title("Stashpad: (2) alpha")
        self.assertEqual(self.ok("list").splitlines()[:2],
                         [b"  (1) greek letter", b"* (2) alpha"])
        self.assertIn("there is no clip 6; there are 5", self.refused("select", "6"))
        self.assertIn("no clip is named 'gamma'", self.refused("get", "gamma"))
        self.app.wait_title("Stashpad: (2) alpha")

    def test_services_with_their_refusals(self):
        self.assertEqual(self.ok("new", "notes", input=b"from a file\n"), b"6\n")
        self.app.wait_title("Stashpad: (6) notes")
        self.assertEqual(self.desktop.paste(), b"from a file\n")
        self.ok("name", "6", "renamed")
        self.app.wait_title("Stashpad: (6) renamed")
        self.ok("name", "6")
        self.app.wait_title("Stashpad: (6) from a file \n")

        # A word of digits is a clip's number: no name can be one.
        for words in (("new", "42"), ("name", "6", "7")):
            err = self.refused(*words, input=b"text")
            self.assertEqual(err, f"stashpad: a clip cannot be named {words[-1]}: "
                                  "a word of digits is a clip's number\n")
        self.assertEqual(self.ok("status"), b"mode: sliding\npaused: no\nactive: 6\nclips: 6\nclipboard: x11\n")
        self.app.wait_title("Stashpad: (6) from a file \n")

        err = self.refused("destroy", "2")
        self.assertEqual(err, "stashpad: clip 2 is one of the five permanent clips, "
                              "which are never destroyed\n")
        self.ok("destroy", "6")
        self.app.wait_title("Stashpad: (5) (empty)")
        self.ok("undo")
        self.app.wait_title("Stashpad: (6) Undone")
        self.assertEqual(self.ok("get"), b"from a file\n")

        self.ok("erase")
        self.app.wait_title("Stashpad: (6) (empty)")
        self.ok("undo")
        self.app.wait_title("Stashpad: (7) Undone")
        self.ok("erase", "7")
        self.ok("erase", "6")
        self.assertEqual(self.ok("status"), b"mode: sliding\npaused: no\nactive: 7\nclips: 7\nclipboard: x11\n")
        self.ok("undo")
        self.ok("undo")
        self.assertEqual(self.ok("get", "9"), b"from a file\n")

    def test_mode_and_status(self):
        self.assertEqual(self.ok("mode"), b"sliding\n")
        self.ok("mode", "append")
        self.assertEqual(self.ok("mode"), b"append\n")
        for copy, clip in ((b"one", b"one"), (b"two", b"one\ntwo")):
            self.desktop.copy(copy)
            wait_for(lambda: self.ok("get") == clip, what=f"{clip!r} in clip 1")
        self.assertEqual(self.ok("status"), b"mode: append\npaused: no\nactive: 1\nclips: 5\nclipboard: x11\n")
        self.ok("pause")
        self.assertIn(b"paused: yes", self.ok("status"))
        self.ok("resume")
        self.assertIn(b"paused: no", self.ok("status"))
        self.desktop.copy(b"three")
        wait_for(lambda: self.ok("get") == b"one\ntwo\nthree", what="the copy after resume")

    # A pause lasts until resume or the end of the program: a copy made
    # while paused is never taken, whenever it reaches the program.
    def test_a_copy_while_paused_is_not_stored(self):
        self.copy_and_wait(b"before", "Stashpad: (1) before")
        self.ok("pause")
        self.desktop.copy(b"while paused")
        self.ok("quit")
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            saved = clips.read()
        self.assertIn(b"before", saved)
        self.assertNotIn(b"while paused", saved)

    def test_a_copy_while_paused_is_not_published(self):
        # Rotate answers each copy by putting the next clip on the clipboard.
        self.ok("set", "2", input=b"the next clip")
        self.ok("mode", "rotate")
        self.ok("pause")
        self.desktop.copy(b"while paused")
        self.ok("quit")
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        # The copy's program still owns the clipboard: nothing took it over.
        self.assertEqual(self.desktop.paste(), b"while paused")

    def test_save_writes_the_clips_or_says_why_not(self):
        self.ok("set", input=b"saved by the command line")
        self.ok("save")
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertIn(b"saved by the command line", clips.read())
        os.chmod(self.desktop.save_directory, 0o777)  # others could plant files there now
        err = self.refused("save")
        self.assertEqual(err, f"stashpad: {self.desktop.save_directory} can be changed by other "
                              "users.  Choose a folder of your own.\n")

    def test_quit_closes_as_the_window_does(self):
        self.ok("set", input=b"kept at quit")
        self.assertEqual(self.ok("quit"), b"")
        # The client returns once the program has let go of its instance lock.
        lock = os.path.join(self.desktop.env["XDG_RUNTIME_DIR"],
                            f"Stashpad.V3.Active.{self.desktop.display}")
        with open(lock, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        with open(self.desktop.clip_file, "rb") as clips:
            self.assertIn(b"kept at quit", clips.read())
        self.refused("status", code=3)
        self.assertFalse(os.path.exists(self.socket_path))


class WindowTest(CommandLineTestCase):
    def test_show_hide_and_toggle(self):
        self.ok("hide")
        wait_for(lambda: not self.visible(), what="the window hidden")
        self.ok("toggle")
        wait_for(lambda: self.visible() and self.active(), what="the window in front")
        self.ok("toggle")
        wait_for(lambda: not self.visible(), what="the window hidden by toggle")
        self.ok("show")
        wait_for(lambda: self.visible() and self.active(), what="the window shown")

        self.desktop.run(["xdotool", "windowminimize", "--sync", self.app.window])
        wait_for(lambda: not self.visible(), what="the window iconified")
        self.ok("show")
        wait_for(lambda: self.visible() and self.active(), what="the window de-iconified")

    def test_show_brings_the_window_to_the_current_desktop(self):
        self.desktop.run(["xdotool", "set_num_desktops", "2"], check=False)
        wait_for(lambda: self.desktop.run(["xdotool", "get_num_desktops"])
                 .stdout.strip() == b"2", what="two desktops")
        self.desktop.run(["xdotool", "set_desktop", "1"])
        wait_for(lambda: not self.visible(), what="the other desktop")
        self.ok("show")
        wait_for(lambda: self.visible() and self.active(), what="the window on this desktop")
        self.assertEqual(self.desktop.run(["xdotool", "get_desktop"]).stdout.strip(), b"1")
        self.assertEqual(self.desktop.run(["xdotool", "get_desktop_for_window", self.app.window])
                         .stdout.strip(), b"1")

    def test_a_second_start_brings_the_window_to_the_front_before_its_box(self):
        self.ok("hide")
        wait_for(lambda: not self.visible(), what="the window hidden")
        second = Stashpad(self.desktop, wait=False)
        self.addCleanup(second.kill)
        box = second.find_window("^Stashpad$")
        self.assertTrue(self.visible(), "the window is shown before the box")
        second.activate(box)
        second.key("Return")
        self.assertEqual(second.process.wait(timeout=10), 1)


@unittest.skipUnless(os.environ.get("STASHPAD_BUILD_DIR"), "needs the build directory")
class InstalledTest(CommandLineTestCase):
    def complete(self, prefix, *words):
        """The words bash offers for the last of `words` (typed so far)."""
        quoted = " ".join(shlex.quote(word) for word in words)
        script = (f"source {prefix}/share/bash-completion/completions/stashpad\n"
                  f"COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}\n"
                  "_stashpad\n"
                  "echo \"${COMPREPLY[*]}\"\n")
        env = dict(self.desktop.env, PATH=f"{prefix}/bin:" + self.desktop.env["PATH"])
        result = subprocess.run(["bash", "-c", script], env=env, capture_output=True, timeout=30)
        self.assertEqual(result.stderr, b"")
        return result.stdout.decode().split()

    def test_the_manual_page_and_the_completion_are_installed_and_work(self):
        prefix = tempfile.mkdtemp(prefix="stashpad-prefix-")
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", os.environ["STASHPAD_BUILD_DIR"], "--prefix",
                        prefix], check=True, capture_output=True)
        with open(os.path.join(prefix, "share/man/man1/stashpad.1"), "rb") as page:
            self.assertTrue(page.read().startswith(b".TH STASHPAD 1"))

        self.assertEqual(self.complete(prefix, "stashpad", "se"), ["set", "select"])
        self.assertEqual(self.complete(prefix, "stashpad", "mode", "r"), ["rotate"])
        self.assertEqual(self.complete(prefix, "stashpad", "list", "-"), ["--null"])
        # Clip numbers come from the running program, through the installed client.
        self.ok("new", input=b"a sixth clip")
        self.assertEqual(self.complete(prefix, "stashpad", "select", ""),
                         ["next", "prev", "1", "2", "3", "4", "5", "6"])
        self.assertEqual(self.complete(prefix, "stashpad", "destroy", "6", ""), [])


class OtherUserTest(CommandLineTestCase):
    def ask_raw(self):
        """What a request on a raw connection gets before the connection ends
        (closed or reset: either way, nothing)."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(30)
            connection.connect(self.socket_path)
            try:
                connection.sendall(request_bytes(b"get"))
                return connection.recv(100)
            except (BrokenPipeError, ConnectionResetError):
                return b""

    def as_nobody(self, action):
        """action()'s bytes, run in a child process of another user."""
        read_end, write_end = os.pipe()
        child = os.fork()
        if child == 0:
            try:
                os.close(read_end)
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                os.write(write_end, b"=" + action())
            except BaseException as failure:
                os.write(write_end, b"!" + repr(failure).encode())
            finally:
                os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as answer:
            got = answer.read()
        os.waitpid(child, 0)
        self.assertTrue(got.startswith(b"="), got)
        return got[1:]

    @unittest.skipUnless(os.geteuid() == 0, "running a client as another user needs root")
    def test_another_users_connection_is_dropped(self):
        # The socket lives in a directory only its user can enter.
        self.assertEqual(os.stat(self.socket_path).st_mode & 0o777, 0o600)
        code, _, err = self.cli("get", user=NOBODY)
        self.assertEqual(code, 3, err)

        # With every file opened to all, the program itself still drops
        # another user's connection, before it reads a byte of it; the other
        # user's client does not even look in a runtime folder not its own.
        for directory in (self.desktop.home, self.desktop.env["XDG_RUNTIME_DIR"]):
            os.chmod(directory, 0o755)
        os.chmod(self.socket_path, 0o666)
        self.assertEqual(self.as_nobody(self.ask_raw), b"")
        code, out, err = self.cli("set", user=NOBODY, input=b"planted")
        self.assertEqual((code, out), (3, b""), err)
        # The user's own client is served as before (from its private folder
        # again), and nothing was planted.
        os.chmod(self.desktop.env["XDG_RUNTIME_DIR"], 0o700)
        self.assertEqual(self.ok("list", "--null"), b"\0" * 5)


def plant_instance(folder, display, ready, done):
    """In a child process of another user: a held instance lock and a
    listening command socket for `display` in `folder`; once `done` closes,
    writes to `ready` whether anyone connected."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)
    lock = os.open(os.path.join(folder, f"Stashpad.V3.Active.{display}"),
                   os.O_RDWR | os.O_CREAT, 0o644)
    fcntl.flock(lock, fcntl.LOCK_EX)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(os.path.join(folder, f"Stashpad.V3.{display}.sock"))
    os.chmod(os.path.join(folder, f"Stashpad.V3.{display}.sock"), 0o666)
    listener.listen(16)
    os.write(ready, b"+")
    os.read(done, 1)
    listener.setblocking(False)
    try:
        listener.accept()
        os.write(ready, b"connected")
    except BlockingIOError:
        os.write(ready, b"untouched")


class LongRuntimeFolderTest(CommandLineTestCase):
    start_program = False

    def test_a_runtime_folder_too_long_for_a_socket_still_has_a_command_line(self):
        deep = os.path.join(self.desktop.env["XDG_RUNTIME_DIR"], "d" * 120)
        os.mkdir(deep, 0o700)
        self.desktop.env["XDG_RUNTIME_DIR"] = deep
        self.app = self.start()
        self.ok("set", "1", input=b"through the short path")
        self.assertEqual(self.ok("get", "1"), b"through the short path")
        self.ok("quit")
        self.app.process.wait(timeout=60)


@unittest.skipUnless(os.geteuid() == 0, "planting as another user needs root")
class PlantedRuntimeFolderTest(CommandLineTestCase):
    start_program = False

    def test_a_shared_runtime_folder_with_another_users_instance_is_passed_over(self):
        shared = tempfile.mkdtemp(prefix="stashpad-shared-", dir="/tmp")
        self.addCleanup(shutil.rmtree, shared, True)
        os.chmod(shared, 0o1777)
        ready_read, ready_write = os.pipe()
        done_read, done_write = os.pipe()
        child = os.fork()
        if child == 0:
            try:
                os.close(ready_read)
                os.close(done_write)
                plant_instance(shared, self.desktop.display, ready_write, done_read)
            finally:
                os._exit(0)
        os.close(ready_write)
        os.close(done_read)
        self.assertEqual(os.read(ready_read, 1), b"+")

        self.desktop.env["XDG_RUNTIME_DIR"] = shared
        self.app = self.start()  # not "already active"
        self.ok("set", "1", input=b"the user's own text")
        self.assertEqual(self.ok("get", "1"), b"the user's own text")

        os.close(done_write)
        with os.fdopen(ready_read, "rb") as answer:
            self.assertEqual(answer.read(), b"untouched")
        os.waitpid(child, 0)


class HostileClientsTest(CommandLineTestCase):
    def test_garbage_half_requests_and_a_flood_cost_nothing(self):
        idle = self.connect()  # connects and sends nothing
        half = self.connect()
        half.sendall(request_bytes(b"set", text=b"x" * 100000)[:5000])  # and then nothing

        garbage = self.connect()
        garbage.sendall(struct.pack("<Q", 12) + b"\xff" * 12)
        self.assertEqual(read_reply(garbage), (1, b"stashpad: the request could not be read"))

        huge = self.connect()
        try:
            huge.sendall(struct.pack("<Q", 1 << 30) + b"x" * (64 << 10))
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused from its header, before the rest was read
        status, reason = read_reply(huge)
        self.assertEqual(status, 1)
        self.assertTrue(reason.startswith(b"stashpad: the request is larger than the limit"))

        gone = self.connect()
        gone.sendall(request_bytes(b"get")[:10])
        gone.close()

        # A copy is being captured while a hundred clients ask at once.
        big = b"captured during the flood\n" + b"y" * (20 << 20)
        copier = threading.Thread(target=self.desktop.copy, args=(big,))
        copier.start()
        clients = [subprocess.Popen([STASHPAD, "status" if i % 2 else "list"],
                                    env=self.desktop.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE) for i in range(100)]
        for client in clients:
            out, err = client.communicate(timeout=120)
            self.assertEqual(client.returncode, 0, err)
            self.assertTrue(out.startswith(b"mode: sliding") or out.startswith(b"* (1)"), out)
        copier.join(timeout=120)
        self.app.wait_title("Stashpad: (1) captured during", timeout=120)
        self.assertEqual(self.ok("get"), big)

        # A connection that moves nothing is dropped in a few seconds; so is
        # the one that stopped halfway.
        for connection in (idle, half):
            connection.settimeout(30)
            self.assertEqual(connection.recv(100), b"")
        self.copy_and_wait(b"still capturing", "Stashpad: (1) still capturing")
        self.assertEqual(self.ok("get"), b"still capturing")

    def test_idle_connections_never_keep_a_real_call_out(self):
        # A request on its way, then many more connections than are served
        # at once, all silent: the silent ones make room, oldest first.
        sending = self.connect()
        sending.sendall(request_bytes(b"set", text=b"x" * 1000)[:100])
        idle = [self.connect() for _ in range(600)]
        self.assertEqual(self.ok("status").split(b"\n")[0], b"mode: sliding")
        code, out, err = self.cli("set", "2", input=b"after the idle ones")
        self.assertEqual((code, err), (0, b""))
        self.assertEqual(self.ok("get", "2"), b"after the idle ones")
        sending.setblocking(False)
        with self.assertRaises(BlockingIOError):
            sending.recv(100)
        for connection in idle:
            connection.settimeout(30)
            self.assertEqual(connection.recv(100), b"")

        # A client that sent nothing goes before one that started its
        # request earlier.
        half = self.connect()
        half.sendall(request_bytes(b"set", text=b"x" * 1000)[:100])
        silent = self.connect()
        silent.settimeout(30)
        self.assertEqual(silent.recv(100), b"")
        half.setblocking(False)
        with self.assertRaises(BlockingIOError):
            half.recv(100)

if __name__ == "__main__":
    unittest.main()
