#!/usr/bin/env python3
"""The resources of the built velmora.exe, read back with icoutils (wrestool, icotool), and its imports.

check_resources.py VELMORA_EXE OBJDUMP
"""
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree
from pathlib import Path

PROGRAM = OBJDUMP = None
ENGLISH_US = 1033
ICON, GROUP_ICON, VERSION, MANIFEST_TYPE = 3, 14, 16, 24
ICON_SIZES = [32, 16, 24, 48, 64, 256]


EXTRACTED = None


def setUpModule():
    # One extraction of every resource of the language: wrestool reads the whole file each time.
    global EXTRACTED
    EXTRACTED = tempfile.TemporaryDirectory()
    subprocess.run(["wrestool", "-x", "--raw", f"--language={ENGLISH_US}", "-o", EXTRACTED.name, str(PROGRAM)],
                   check=True, capture_output=True)


def tearDownModule():
    EXTRACTED.cleanup()


def resource(type_, name):
    found = list(Path(EXTRACTED.name).glob(f"*_{type_}_{name}*"))
    if len(found) != 1:
        raise AssertionError(f"resource {type_}/{name} (language {ENGLISH_US}): {len(found)} files extracted")
    return found[0].read_bytes()


def listing():
    out = subprocess.run(["wrestool", "-l", str(PROGRAM)], check=True, capture_output=True, text=True).stdout
    return [tuple(int(v) for v in m.groups())
            for m in re.finditer(r"--type=(\d+) --name=(\d+) --language=(\d+)", out)]


def version_node(data, at=0):
    """One VS_VERSIONINFO node: (key, type, value, children); every part 32-bit aligned."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + size]
    if kind == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    pos = (pos + size + 3) & ~3
    children = []
    while pos < end:
        child = version_node(data, pos)
        children.append(child[:4])
        pos = (child[4] + 3) & ~3
    return key, kind, value, children, end


class Listing(unittest.TestCase):
    def test_holds_the_icons_the_group_the_version_block_and_the_manifest_only(self):
        expected = [(ICON, n, ENGLISH_US) for n in range(1, 7)] + [
            (GROUP_ICON, 32512, ENGLISH_US), (VERSION, 1, ENGLISH_US), (MANIFEST_TYPE, 1, ENGLISH_US)]
        self.assertEqual(sorted(listing()), sorted(expected))


class IconGroup(unittest.TestCase):
    def test_entries_name_the_six_images_in_order(self):
        data = resource(GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", data)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        for index, size in enumerate(ICON_SIZES):
            with self.subTest(size=size):
                width, height, colours, zero, planes, bits, length, ident = struct.unpack_from(
                    "<BBBBHHIH", data, 6 + 14 * index)
                side = size if size < 256 else 0
                self.assertEqual((width, height, colours, zero, planes, bits), (side, side, 0, 0, 1, 32))
                self.assertEqual(ident, index + 1)
                self.assertEqual(length, len(resource(ICON, ident)))

    def test_images_are_rgba_pngs_of_their_sizes(self):
        for ident, size in enumerate(ICON_SIZES, start=1):
            with self.subTest(size=size):
                png = resource(ICON, ident)
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(png[12:16], b"IHDR")
                width, height, depth, colour_type = struct.unpack_from(">IIBB", png, 16)
                self.assertEqual((width, height, depth, colour_type), (size, size, 8, 6))

    def test_icotool_reads_the_group_as_one_icon_file(self):
        ico = Path(EXTRACTED.name) / "group.ico"
        ico.write_bytes(subprocess.run(
            ["wrestool", "-x", f"--type={GROUP_ICON}", "--name=32512", f"--language={ENGLISH_US}", str(PROGRAM)],
            check=True, capture_output=True).stdout)
        out = subprocess.run(["icotool", "-l", str(ico)], check=True, capture_output=True, text=True).stdout
        self.assertEqual(out.splitlines(), [
            f"--icon --index={i} --width={s} --height={s} --bit-depth=32 --palette-size=0"
            for i, s in enumerate(ICON_SIZES, start=1)])


class VersionBlock(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = version_node(resource(VERSION, 1))

    def test_fixed_part(self):
        key, kind, value, _, _ = self.root
        self.assertEqual((key, kind, len(value)), ("VS_VERSION_INFO", 0, 52))
        fields = struct.unpack("<13I", value)
        names = ["signature", "struct version", "file version MS", "file version LS", "product version MS",
                 "product version LS", "flags mask", "flags", "operating system", "file type", "file subtype",
                 "file date MS", "file date LS"]
        expected = [0xFEEF04BD, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0, 0x40004, 1, 0, 0, 0]
        self.assertEqual(dict(zip(names, fields)), dict(zip(names, expected)))

    def test_string_table_holds_the_five_strings_and_no_other(self):
        children = self.root[3]
        self.assertEqual([c[0] for c in children], ["StringFileInfo", "VarFileInfo"])
        tables = children[0][3]
        self.assertEqual([t[0] for t in tables], ["000004b0"])
        strings = [(key, kind, value) for key, kind, value, _ in tables[0][3]]
        self.assertEqual(strings, [
            ("CompanyName", 1, "velmora"),
            ("FileDescription", 1, "Velmora"),
            ("FileVersion", 1, "1.0.0"),
            ("ProductName", 1, "Velmora"),
            ("ProductVersion", 1, "1.0.0"),
        ])

    def test_translation_is_language_0_with_utf16(self):
        variables = self.root[3][1][3]
        self.assertEqual([(key, kind, value) for key, kind, value, _ in variables],
                         [("Translation", 0, struct.pack("<HH", 0x0000, 0x04B0))])


# DLLs that every 64-bit Windows has in System32; api-ms-win-* API sets resolve to them.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
    "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "normaliz.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll",
    "rpcrt4.dll", "secur32.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "ucrtbase.dll", "user32.dll",
    "userenv.dll", "uxtheme.dll", "version.dll", "winmm.dll", "ws2_32.dll",
}


class Imports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.listing = subprocess.run([OBJDUMP, "-p", str(PROGRAM)], check=True, capture_output=True, text=True).stdout

    def test_only_dlls_that_windows_ships(self):
        # One self-contained file: no runtime or library DLL travels with it.
        dlls = [name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)$", self.listing, re.M)]
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual([name for name in dlls if name not in SYSTEM_DLLS and not name.startswith("api-ms-win-")], [])

    def test_no_function_that_loads_resources(self):
        # Windows itself reads the resources: the shell, the properties page, the loader.
        imported = re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", self.listing, re.M)
        self.assertIn("TaskDialogIndirect", imported)
        loaders = re.compile(r"^(Find|Load|Lock|Sizeof|Enum|Update)Resource|^Load(Icon|Image|String|Cursor|Bitmap)")
        self.assertEqual([name for name in imported if loaders.match(name)], [])


class ApplicationManifest(unittest.TestCase):
    def test_binds_version_6_of_the_common_controls_and_declares_nothing_else(self):
        # UTF-8 XML whose root holds the dependency alone: no execution level, display-scaling
        # awareness or list of supported systems, in any namespace.
        data = resource(MANIFEST_TYPE, 1)
        data.decode("utf-8")
        root = ElementTree.fromstring(data)
        asm = "{urn:schemas-microsoft-com:asm.v1}"

        def only_child(element, tag):
            self.assertEqual([child.tag for child in element], [asm + tag], element.tag)
            self.assertEqual((element.text or "").strip(), "", element.tag)
            return element[0]

        self.assertEqual(root.tag, asm + "assembly")
        self.assertEqual(root.attrib, {"manifestVersion": "1.0"})
        dependent = only_child(only_child(root, "dependency"), "dependentAssembly")
        self.assertEqual(dependent.attrib, {})
        identity = only_child(dependent, "assemblyIdentity")
        self.assertEqual(identity.attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })
        self.assertEqual(list(identity), [])


if __name__ == "__main__":
    PROGRAM, OBJDUMP = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
