"""The generated compression inputs of tests/sample_data.hpp, made by the
zun_sample_data program the build puts beside zun."""
import os
import subprocess
import tempfile


def program(zun):
    path = os.path.join(os.path.dirname(os.path.abspath(zun)), "zun_sample_data")
    if not os.access(path, os.X_OK):
        raise SystemExit("missing test data generator: %s (the zun_sample_data target builds it)" % path)
    return path


def sample_set(zun):
    """{name: bytes} of the shared set, in its order."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([program(zun), "--set", tmp], check=True)
        names = subprocess.run([program(zun), "--names"], check=True, capture_output=True,
                               text=True).stdout.split()
        return {name: open(os.path.join(tmp, name), "rb").read() for name in names}


def write_book(zun, path):
    """Writes the long text the benchmarks read."""
    subprocess.run([program(zun), "--book", path], check=True)
