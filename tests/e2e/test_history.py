# SPDX-License-Identifier: GPL-3.0-or-later
"""The history of copies and the clips' recovery record, on the real program:
what is recorded, the command line's history verb, the history window, a
restart after SIGKILL, a damaged history file, a full disk and a trigger
planted in the record that never ends."""

import contextlib
import glob
import os
import random
import signal
import sqlite3
import subprocess
import threading
import time
import unittest

from harness import STASHPAD, DesktopTestCase, Stashpad, wait_for

RECOVERY_QUESTION = "^Stashpad$"  # the box's title; its text asks to restore


class HistoryTest(DesktopTestCase):
    def history(self, *args, check=True):
        result = self.desktop.run([STASHPAD, "history", *args], check=False)
        if check:
            self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def copy_and_take(self, text):
        """Another program copies `text`; returns once Stashpad holds it."""
        self.desktop.copy(text)
        wait_for(lambda: self.desktop.run([STASHPAD, "get"]).stdout == text,
                 what=f"{text!r} captured")

    def shown(self, *args):
        """The first lines the history lists, newest first."""
        return [line.split(b"\t")[2] for line in self.history(*args).stdout.splitlines()]

    def test_copies_are_kept_newest_first_and_found_in_any_case(self):
        for text in (b"Alpha one", b"beta two\nsecond line", b"gamma three"):
            self.copy_and_take(text)
        self.copy_and_take(b"Alpha one")  # again: to the top
        self.assertEqual(self.shown(), [b"Alpha one", b"gamma three", b"beta two"])
        self.assertEqual(self.shown("ALPHA"), [b"Alpha one"])
        self.assertEqual(self.shown("SECOND LINE"), [b"beta two"])
        self.assertEqual(self.shown("--limit", "2"), [b"Alpha one", b"gamma three"])
        self.assertEqual(self.history("--null", "beta").stdout, b"beta two\nsecond line\0")
        self.history("clear")
        self.assertEqual(self.shown(), [])

    def test_a_copy_of_tens_of_megabytes_is_kept_whole(self):
        big = b"".join(b"line %07d of a long copy\n" % i for i in range(800_000))  # 20 MB
        self.copy_and_take(big)
        self.copy_and_take(b"small after it")
        self.assertEqual(self.history("--null", "--limit", "1", "line 0799999").stdout, big + b"\0")
        self.assertEqual(self.shown("--limit", "2"), [b"small after it", b"line 0000000 of a long copy"])

    def test_picks_and_paused_copies_are_not_recorded(self):
        self.copy_and_wait(b"first", "Stashpad: (1) first")
        self.copy_and_wait(b"second", "Stashpad: (1) second")
        self.app.key("ctrl+2")
        wait_for(lambda: self.desktop.paste() == b"first", what="clip 2 published")
        self.desktop.run([STASHPAD, "pause"])
        self.desktop.copy(b"while paused")
        wait_for(lambda: self.desktop.paste() == b"while paused", what="the paused copy")
        self.desktop.run([STASHPAD, "resume"])
        self.assertEqual(self.shown(), [b"second", b"first"])

    def test_the_window_puts_an_entry_on_the_clipboard_or_into_the_active_clip(self):
        self.copy_and_wait(b"kept for later", "Stashpad: (1) kept for later")
        self.copy_and_wait(b"newest copy", "Stashpad: (1) newest copy")
        self.app.key("ctrl+h")
        window = self.app.find_window("^Stashpad History$")
        self.app.activate(window)
        # Enter right after the keys: it takes what the filter finds.
        self.desktop.run(["xdotool", "type", "--delay", "20", "later"])
        self.desktop.key("Return")
        wait_for(lambda: self.desktop.paste() == b"kept for later", what="the entry published")
        self.assertEqual(self.app.title(), "Stashpad: (1) newest copy", "no clip changes")

        self.app.key("ctrl+h")
        window = self.app.find_window("^Stashpad History$")
        self.app.activate(window)
        self.desktop.run(["xdotool", "type", "--delay", "20", "later"])
        self.desktop.key("ctrl+Return")
        self.app.wait_title("Stashpad: (1) kept for later")
        self.assertEqual(self.desktop.paste(), b"kept for later")

    def test_a_copy_made_while_the_window_is_open_comes_into_its_list(self):
        self.copy_and_wait(b"an older copy", "Stashpad: (1) an older copy")
        self.app.key("ctrl+h")
        window = self.app.find_window("^Stashpad History$")
        self.app.activate(window)
        self.desktop.run(["xdotool", "type", "--delay", "20", "fresh"])  # nothing matches
        self.copy_and_wait(b"a fresh copy", "Stashpad: (1) a fresh copy")
        self.copy_and_wait(b"the newest copy", "Stashpad: (1) the newest copy")

        def chosen():
            # Enter in the open window takes the copy once its list shows it.
            if self.desktop.paste() == b"a fresh copy":
                return True
            if self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                 str(self.app.process.pid), "--name", "^Stashpad History$"],
                                check=False).stdout.strip():
                self.desktop.key("Return")
            return False

        wait_for(chosen, timeout=10, interval=0.2, what="the new copy chosen in the window")
        self.assertEqual(self.app.title(), "Stashpad: (1) the newest copy", "no clip changes")

    def test_twenty_calls_at_once_each_get_their_own_answer(self):
        texts = [f"w{n:02d}x copied\nits second line".encode() for n in range(20)]
        for text in texts:
            self.copy_and_take(text)
        start = threading.Barrier(len(texts))
        results = [None] * len(texts)

        def ask(n):
            word = f"w{n:02d}x"
            args = ["--null", word] if n % 2 else [word]
            start.wait()
            results[n] = self.desktop.run([STASHPAD, "history", *args], check=False, timeout=90)

        callers = [threading.Thread(target=ask, args=(n,)) for n in range(len(texts))]
        for caller in callers:
            caller.start()
        for caller in callers:
            caller.join()
        for n, result in enumerate(results):
            self.assertEqual(result.returncode, 0, f"call {n}: {result.stderr!r}")
            if n % 2:
                self.assertEqual(result.stdout, texts[n] + b"\0", f"call {n}")
            else:
                self.assertEqual([line.split(b"\t")[2] for line in result.stdout.splitlines()],
                                 [texts[n].split(b"\n")[0]], f"call {n}")

    def test_a_history_turned_off_keeps_nothing(self):
        self.copy_and_wait(b"before", "Stashpad: (1) before")
        self.assertEqual(self.app.close(), 0)
        with open(self.desktop.profile_path, "a") as profile:
            profile.write("\n[History]\nEnabled=false\n")
        self.app = self.start()
        self.copy_and_wait(b"after", "Stashpad: (1) after")
        result = self.history(check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"turned off", result.stderr)
        self.desktop.kill_xclip()  # the next start finds no copy to take in
        self.assertEqual(self.app.close(), 0)
        with open(self.desktop.profile_path) as profile:
            text = profile.read()
        with open(self.desktop.profile_path, "w") as profile:
            profile.write(text.replace("Enabled=false", "Enabled=true"))
        self.app = self.start()
        self.assertEqual(self.shown(), [], "turning it off deleted it")

    def test_a_damaged_history_file_is_moved_aside_and_a_new_one_begun(self):
        self.assertEqual(self.app.close(), 0)
        directory = os.path.join(self.desktop.env["XDG_DATA_HOME"], "stashpad")
        with open(os.path.join(directory, "history.sqlite"), "wb") as damaged:
            damaged.write(b"this is no database\n" * 500)
        self.app = Stashpad(self.desktop, wait=False)
        self.addCleanup(self.app.kill)
        box = self.app.find_window("^Stashpad$")
        self.app.activate(box)
        self.app.key("Return")
        self.app.window = self.app.find_window("^Stashpad: ")
        moved = glob.glob(os.path.join(directory, "history.sqlite.damaged-*"))
        self.assertEqual(len(moved), 1)
        with open(moved[0], "rb") as kept:
            self.assertTrue(kept.read().startswith(b"this is no database"))
        self.copy_and_wait(b"after the damage", "Stashpad: (1) after the damage")
        self.assertEqual(self.shown(), [b"after the damage"])

    def test_quit_ends_while_a_statement_in_the_record_never_does(self):
        self.assertEqual(self.app.close(), 0)
        directory = os.path.join(self.desktop.env["XDG_DATA_HOME"], "stashpad")
        records = glob.glob(os.path.join(directory, "recovery.*.sqlite"))
        self.assertTrue(records)
        for path in records:
            # Every clip written runs a count that never ends.
            with contextlib.closing(sqlite3.connect(path)) as db:
                db.execute("CREATE TRIGGER stall AFTER INSERT ON recovery_clips BEGIN "
                           "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                           "SELECT x + 1 FROM c) SELECT x FROM c); END")
                db.commit()
        self.app = self.start()
        self.copy_and_take(b"while the record stalls")
        self.assertEqual(self.desktop.run([STASHPAD, "quit"], check=False).returncode, 0)
        self.app.process.wait(timeout=20)


class RecoveryTest(DesktopTestCase):
    def clips(self):
        out = self.desktop.run([STASHPAD, "list", "--null"]).stdout
        return out.split(b"\0")[:-1]

    def recorded(self):
        """The clips' texts in the recovery record, as the next start reads it."""
        directory = os.path.join(self.desktop.env["XDG_DATA_HOME"], "stashpad")
        texts = []
        for path in glob.glob(os.path.join(directory, "recovery.*.sqlite")):
            try:
                with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True)) as db:
                    rows = db.execute("SELECT text FROM recovery_clips").fetchall()
            except sqlite3.Error:
                return []  # being written: asked again
            texts += [text.encode() if isinstance(text, str) else bytes(text)
                      for (text,) in rows if text is not None]
        return texts

    def restart_after_kill(self, answer):
        self.app.process.send_signal(signal.SIGKILL)
        self.app.process.wait()
        self.app = Stashpad(self.desktop, wait=False)
        self.addCleanup(self.app.kill)
        box = self.app.find_window(RECOVERY_QUESTION)
        self.app.activate(box)
        self.app.key(answer)
        self.app.window = self.app.find_window("^Stashpad: ")

    def test_no_keeps_the_clip_files_clips(self):
        self.desktop.run([STASHPAD, "set", "1"], input=b"saved text")
        self.desktop.run([STASHPAD, "save"])
        self.desktop.run([STASHPAD, "set", "1"], input=b"newer text")
        wait_for(lambda: b"newer text" in self.recorded(), what="the change in the record")
        self.restart_after_kill("alt+n")
        self.assertEqual(self.clips()[0], b"saved text")

    def test_every_restart_after_a_kill_offers_the_clips_of_at_most_100_ms_before(self):
        self.desktop.run([STASHPAD, "mode", "fixed"])
        rng = random.Random(1234)
        counter = 0
        for round_ in range(20):
            # A burst of edits and captures, each state noted once it is done.
            states = []
            done_at = []
            stop = threading.Event()

            def burst():
                nonlocal counter
                clips = self.clips()
                while not stop.is_set() and len(states) < 12:
                    counter += 1
                    text = f"round {round_} text {counter}".encode()
                    index = counter % 5
                    if counter % 2:
                        self.desktop.run([STASHPAD, "set", str(index + 1)], input=text,
                                         check=False)
                        clips[index] = text
                    else:
                        self.desktop.run([STASHPAD, "select", str(index + 1)], check=False)
                        self.desktop.copy(text)
                        clips[index] = text
                        deadline = time.monotonic() + 5
                        while time.monotonic() < deadline and not stop.is_set():
                            got = self.desktop.run([STASHPAD, "get", str(index + 1)],
                                                   check=False).stdout
                            if got == text:
                                break
                    states.append(list(clips[:5]))
                    done_at.append(time.monotonic())

            worker = threading.Thread(target=burst)
            worker.start()
            time.sleep(rng.uniform(0.2, 1.0))
            killed_at = time.monotonic()
            self.app.process.send_signal(signal.SIGKILL)
            stop.set()
            worker.join()
            self.app.process.wait()
            self.desktop.kill_xclip()
            settled = [i for i, t in enumerate(done_at) if t <= killed_at - 0.1]
            self.app = Stashpad(self.desktop, wait=False)
            self.addCleanup(self.app.kill)
            if not settled and not states:
                self.app.kill()
                self.app = self.start()
                continue
            box = self.app.find_window(RECOVERY_QUESTION)
            self.app.activate(box)
            self.app.key("alt+y")
            self.app.window = self.app.find_window("^Stashpad: ")
            restored = self.clips()[:5]
            first = settled[-1] if settled else 0
            self.assertIn(restored, states[first:] + ([states[-1]] if states else []),
                          f"round {round_}: restored {restored}, states from {first}: "
                          f"{states[first:]}")


class FullDiskTest(DesktopTestCase):
    start_program = False

    def test_a_full_disk_fails_the_record_once_and_the_capture_still_works(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        directory = os.path.join(self.desktop.env["XDG_DATA_HOME"], "stashpad")
        os.makedirs(directory, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs",
                                  directory], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs: " + mounted.stderr.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", "-l", directory])
        self.app = self.start()
        big = b"x" * 700_000
        for n in range(3):
            text = big + str(n).encode()
            self.desktop.copy(text)
            wait_for(lambda: self.desktop.run([STASHPAD, "get"]).stdout == text,
                     what=f"copy {n} captured")
        # One box says so, however many records failed: the history answers
        # a query only after the records before it, and their failures.
        self.desktop.run([STASHPAD, "history"], check=False)
        self.app.find_window("^Stashpad$")
        boxes = self.desktop.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                  str(self.app.process.pid), "--name", "^Stashpad$"],
                                 check=False).stdout.split()
        self.assertEqual(len(boxes), 1)


if __name__ == "__main__":
    unittest.main()
