"""Apache POI (Debian's libapache-poi-java) through PoiCrypt.java: writes BIFF8 workbooks
encrypted with CryptoAPI RC4, which LibreOffice reads but does not write, and reads those with
40-bit keys, which LibreOffice cannot read. Run by the JDK's single-file source launcher."""

import os
import shutil
import subprocess

JAVA_LIBRARIES = "/usr/share/java"
# POI and the libraries its workbook classes load.
JARS = ("poi.jar", "commons-collections4.jar", "commons-math3.jar", "commons-codec.jar")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "PoiCrypt.java")


def missing():
    """What is not installed, or an empty list."""
    absent = [] if shutil.which("java") else ["java"]
    return absent + [jar for jar in JARS if not os.path.isfile(os.path.join(JAVA_LIBRARIES, jar))]


def _run(*args):
    classpath = ":".join(os.path.join(JAVA_LIBRARIES, jar) for jar in JARS)
    result = subprocess.run(["java", "-cp", classpath, SOURCE] + list(args), capture_output=True,
                            timeout=120)
    if result.returncode != 0:
        raise RuntimeError("PoiCrypt %s failed (%d): %s" %
                           (args[0], result.returncode, result.stderr.decode(errors="replace")))
    return result.stdout.decode("utf-8")


def encrypt(source, target, password, key_bits):
    """`source` (plain or encrypted with Excel's default password) written to `target`, encrypted
    with CryptoAPI RC4 under `password` with a key of `key_bits` bits."""
    _run("encrypt", source, target, password, str(key_bits))


def texts(path):
    """The texts of the first sheet of `path`, opened with Excel's default password, as a list of
    rows of strings (line feeds inside a cell as the two characters \\n)."""
    return [line.split("\t") for line in _run("dump", path).splitlines()]
