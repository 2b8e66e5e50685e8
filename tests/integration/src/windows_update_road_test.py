#!/usr/bin/env python3
"""The whole update road of the Windows program under Wine: the stand-in program (velmora.exe's
start-up with a stand-in web view) built with the origin of the loopback HTTPS fixture and a
key made by minisign at test time, trusting the fixture's authority through the Root store of
a prefix of its own, on a desktop with openbox. Six seconds after the start it checks, then
downloads, verifies and unpacks a signed zip and starts its installer (a stand-in that
records its command line) through ShellExecuteW with the update parameters, and ends with 0;
a release changed after signing is refused and the program goes on.

windows_update_road_test.py WINE_RUN PREFIX VARIANT_SCRIPT INSTALLER FIXTURES
"""
import base64
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from x11_desktop import Desktop, wait_until  # noqa: E402

WINE_RUN = PREFIX = VARIANT_SCRIPT = INSTALLER = FIXTURES = None
TITLE = "维莫拉 · 全网影视"
ENDPOINT = "/update/desktop/latest.json"
RELEASE = "/releases/Velmora-1.0.1.zip"
INSTALLER_NAME = "Velmora Setup.exe"
ROOT_STORE = r"HKCU\Software\Microsoft\SystemCertificates\Root\Certificates"


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Site:
    """The HTTPS fixture on 127.0.0.1, serving the files of `files`."""

    def __init__(self, folder):
        self.folder, self.files = folder / "site", folder / "site-files"
        self.folder.mkdir()
        self.files.mkdir()
        # Wine's chain policy matches DNS names only: the certificate names 127.0.0.1 as one too.
        subprocess.run([sys.executable, str(Path(FIXTURES) / "pki.py"), str(self.folder / "pki"), "--ip-as-dns"],
                       check=True, capture_output=True)
        config = folder / "site.json"
        config.write_text(json.dumps({"files": str(self.files)}))
        self.process = subprocess.Popen([sys.executable, str(Path(FIXTURES) / "https_server.py"), "--dir",
                                         str(self.folder), "--config", str(config)], stdin=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        port = wait_until(lambda: (self.folder / "port").exists(), bool, 60)
        if not port:
            raise RuntimeError("the HTTPS fixture did not start: " + self.process.stderr.read().decode())
        self.origin = "https://127.0.0.1:" + (self.folder / "port").read_text()
        self.authority = self.folder / "pki" / "ca.pem"

    def requests(self):
        log = self.folder / "requests.jsonl"
        if not log.exists():
            return []
        return [json.loads(line) for line in log.read_text().splitlines() if line.strip()]

    def road_requests(self):
        return [r for r in self.requests() if r["path"].startswith(("/update/", "/releases/"))]

    def stop(self):
        os.killpg(self.process.pid, signal.SIGTERM)
        self.process.wait()
        self.process.stderr.close()


class UpdateRoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="velmora-windows-road-")
        folder = Path(cls.work.name)
        # The key pair and a stored zip of the stand-in installer, signed with it.
        key, pub = folder / "key.sec", folder / "key.pub"
        subprocess.run(["minisign", "-G", "-W", "-p", str(pub), "-s", str(key)], check=True, capture_output=True)
        archive = folder / "release.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as release:
            release.write(INSTALLER, INSTALLER_NAME)
        subprocess.run(["minisign", "-S", "-W", "-s", str(key), "-m", str(archive)], check=True,
                       capture_output=True)
        cls.zip = archive.read_bytes()
        cls.signature = base64.b64encode((folder / "release.zip.minisig").read_bytes()).decode()

        cls.site = Site(folder)
        cls.desktop = Desktop(1920, 1080)
        cls.env = dict(os.environ, DISPLAY=cls.desktop.display, LC_ALL="C.UTF-8")
        cls.program = folder / "velmora_loopback.exe"
        subprocess.run([VARIANT_SCRIPT, str(cls.program), cls.site.origin,
                        base64.b64encode(pub.read_bytes()).decode()], check=True, capture_output=True)
        cls.trust(cls.site.authority)

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "authority_key", None):
            cls.wine("reg", "delete", cls.authority_key, "/f")
        cls.wine("--wait-session")
        cls.desktop.stop()
        cls.site.stop()
        cls.work.cleanup()

    @classmethod
    def wine(cls, *args, check=False):
        return subprocess.run([WINE_RUN, "--prefix", PREFIX, *args], env=cls.env, capture_output=True, text=True,
                              timeout=300, check=check)

    @classmethod
    def trust(cls, authority):
        """The authority into the prefix's Root store: one serialized certificate property."""
        der = subprocess.run(["openssl", "x509", "-in", str(authority), "-outform", "DER"], check=True,
                             capture_output=True).stdout
        blob = bytes.fromhex("2000000001000000") + len(der).to_bytes(4, "little") + der
        cls.authority_key = ROOT_STORE + "\\" + hashlib.sha1(der).hexdigest().upper()
        cls.wine("reg", "add", cls.authority_key, "/v", "Blob", "/t", "REG_BINARY", "/d", blob.hex().upper(), "/f",
                 check=True)

    def serve(self, release):
        artifact = {"url": self.site.origin + RELEASE, "signature": self.signature}
        (self.site.files / "releases").mkdir(exist_ok=True)
        (self.site.files / RELEASE[1:]).write_bytes(release)
        (self.site.files / ENDPOINT[1:]).parent.mkdir(parents=True, exist_ok=True)
        (self.site.files / ENDPOINT[1:]).write_text(json.dumps(
            {"version": "1.0.1", "notes": "Faster start", "pub_date": "2025-03-01T12:00:00Z",
             "platforms": {"windows-x86_64": artifact}}))

    def setUp(self):
        self.record = Path(self.work.name) / f"installer-{self.id().rsplit('.', 1)[1]}.txt"
        self.seen = len(self.site.road_requests())
        env = dict(self.env, VELMORA_INSTALLER_RECORD=windows_path(self.record))
        self.started = time.time()
        self.running = subprocess.Popen([WINE_RUN, "--prefix", PREFIX, str(self.program)], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)

    def tearDown(self):
        if self.running.poll() is None:
            os.killpg(self.running.pid, signal.SIGKILL)
            self.running.wait()
        self.running.stderr.close()

    def window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return int(found[0]) if found else None

    def new_requests(self):
        return self.site.road_requests()[self.seen:]

    def expect_check_then_download(self, requests):
        self.assertEqual([r["path"] for r in requests[:2]], [ENDPOINT, RELEASE])
        self.assertGreaterEqual(requests[0]["time"] - self.started, 6.0, "the check waits six seconds")
        self.assertLess(requests[0]["time"] - self.started, 30.0)

    def test_a_verified_release_is_unpacked_and_its_installer_started_then_the_program_ends_with_0(self):
        self.serve(self.zip)
        status = self.running.wait(120)
        self.assertEqual(status, 0, self.running.stderr.read().decode(errors="replace"))
        self.expect_check_then_download(self.new_requests())
        record = wait_until(lambda: self.record.exists() and self.record.read_text("utf-16"), bool, 30)
        self.assertTrue(record, "the installer never ran")
        path, command = record.splitlines()[:2]
        self.assertRegex(path, r"\\Velmora-1\.0\.1-updater-[A-Za-z0-9]{6}\\" + re.escape(INSTALLER_NAME) + "$")
        self.assertTrue(command.endswith(" /P /UPDATE /R /ARGS"), command)

    def test_a_release_changed_after_signing_is_refused_and_the_program_goes_on(self):
        changed = bytearray(self.zip)
        at = self.zip.index(b"This program") if b"This program" in self.zip else len(self.zip) // 2
        changed[at] ^= 0x01
        self.serve(bytes(changed))
        requests = wait_until(self.new_requests, lambda r: len(r) >= 2 or self.running.poll() is not None, 90)
        self.expect_check_then_download(requests)
        time.sleep(3)
        self.assertIsNone(self.running.poll(), "the program ended")
        self.assertFalse(self.record.exists(), "an installer was started")
        window = self.window()
        self.assertTrue(window, "the window is gone")
        self.desktop.close_window(window)
        self.assertEqual(self.running.wait(60), 0)


if __name__ == "__main__":
    WINE_RUN, PREFIX, VARIANT_SCRIPT, INSTALLER, FIXTURES = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
