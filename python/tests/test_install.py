"""`cmake --install` of the package: where it lands, and that Debian's Python finds it
there and it finds the library installed beside it."""

import json
import os
import re
import shutil
import subprocess

import pytest

PYTHON = "/usr/bin/python3"  # Debian's, the one the install is for


def build_dir():
    """The build tree of the library under test, when it is one."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(os.environ["TAVELIN_LIBRARY"])))
    if not os.path.exists(os.path.join(build, "python", "cmake_install.cmake")):
        pytest.skip("TAVELIN_LIBRARY is not in a configured build tree")
    if shutil.which("cmake") is None:
        pytest.skip("no cmake")
    return build


def configured_prefix(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        return re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", cache.read(), re.M).group(1)


def clean_environment(**extra):
    environment = {k: v for k, v in os.environ.items() if k not in ("TAVELIN_LIBRARY", "PYTHONPATH")}
    environment.update(extra)
    return environment


def test_the_installed_package_is_where_debians_python_looks_and_finds_its_library(tmp_path):
    build = build_dir()
    prefix = configured_prefix(build)
    destdir = tmp_path / "root"
    # The package's own install rules: the library and the rest need not be built for them.
    subprocess.run(["cmake", "-P", os.path.join(build, "python", "cmake_install.cmake")], check=True,
                   env=dict(os.environ, DESTDIR=str(destdir)), capture_output=True)
    installed = [os.path.dirname(os.path.dirname(str(path))) for path in destdir.rglob("tavelin/__init__.py")]
    assert len(installed) == 1
    site = installed[0]
    assert site.startswith(str(destdir) + prefix + "/")
    if prefix in ("/usr", "/usr/local"):
        # Without PYTHONPATH: a directory the interpreter itself searches.
        result = subprocess.run([PYTHON, "-c", "import json, sys; print(json.dumps(sys.path))"],
                                env=clean_environment(), capture_output=True, text=True, check=True)
        assert site[len(str(destdir)):] in json.loads(result.stdout)

    # The library goes where the package's recorded relative path says, as the library's
    # own install rule puts it; the package then loads it without TAVELIN_LIBRARY.
    namespace = {}
    with open(os.path.join(site, "tavelin", "_install_location.py")) as location:
        exec(location.read(), namespace)
    library_dir = os.path.normpath(os.path.join(site, "tavelin", namespace["LIBRARY_DIR"]))
    os.makedirs(library_dir, exist_ok=True)
    os.symlink(os.path.abspath(os.environ["TAVELIN_LIBRARY"]), os.path.join(library_dir, "libTavelin.so"))
    result = subprocess.run([PYTHON, "-c", "import tavelin; print(tavelin.__file__); print(tavelin.library().path)"],
                            env=clean_environment(PYTHONPATH=site), cwd=str(tmp_path), capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    package, library = result.stdout.split()
    assert package == os.path.join(site, "tavelin", "__init__.py")
    assert library == os.path.join(library_dir, "libTavelin.so")
