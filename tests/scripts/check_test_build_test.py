"""The guard run-tests.sh runs before CTest: a build folder whose tests would not test
the current sources is refused, with the reason; a sound one passes.

Each case configures and builds a two-file project in its own folder, as a user's build
folder would be after one configuration or another.
"""

import os
import subprocess
import textwrap

import pytest

SOURCE_DIR = os.environ.get("TAVELIN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECKER = os.path.join(SOURCE_DIR, "scripts", "check-test-build.py")

# WITH_TESTS: the test program is a target and a test; STALE: CTest runs a program that
# sits in the folder but that no target makes any more (as after a reconfiguration).
PROJECT = textwrap.dedent("""
    cmake_minimum_required(VERSION 3.25)
    project(guard_fixture CXX)
    option(WITH_TESTS "" ON)
    option(STALE "" OFF)
    enable_testing()
    if(WITH_TESTS)
      add_executable(unit_tests unit_tests.cpp)
      add_test(NAME unit COMMAND unit_tests)
    endif()
    if(STALE)
      add_test(NAME old_unit COMMAND ${CMAKE_BINARY_DIR}/old_tests)
    endif()
    add_test(NAME script COMMAND /usr/bin/python3 -c "pass")
""")


def build(tmp_path, *options):
    source = tmp_path / "src"
    source.mkdir(exist_ok=True)
    (source / "CMakeLists.txt").write_text(PROJECT)
    (source / "unit_tests.cpp").write_text("int main() { return 0; }\n")
    folder = tmp_path / "build"
    subprocess.run(["cmake", "-S", str(source), "-B", str(folder), "-G", "Ninja", *options],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(folder)], check=True, capture_output=True)
    return folder


def check(folder):
    return subprocess.run(["/usr/bin/python3", CHECKER, str(folder)], capture_output=True, text=True)


def test_a_folder_built_from_the_current_sources_passes(tmp_path):
    result = check(build(tmp_path))
    assert result.returncode == 0, result.stderr
    assert "2 tests, 1 test programs" in result.stdout


@pytest.mark.parametrize("options, complaint", [
    (["-DWITH_TESTS=OFF", "-DSTALE=OFF"], "no test program"),
    (["-DWITH_TESTS=OFF", "-DSTALE=ON"], "left over from an earlier configuration"),
    (["-DWITH_TESTS=ON", "-DSTALE=ON"], "left over from an earlier configuration"),
])
def test_a_folder_that_would_not_test_the_sources_is_refused(tmp_path, options, complaint):
    folder = build(tmp_path)
    (folder / "old_tests").write_bytes((folder / "unit_tests").read_bytes())
    os.chmod(folder / "old_tests", 0o755)
    result = check(build(tmp_path, *options))
    assert result.returncode == 1
    assert complaint in result.stderr


def test_a_folder_without_tests_is_refused(tmp_path):
    source = tmp_path / "src"
    source.mkdir()
    (source / "CMakeLists.txt").write_text("cmake_minimum_required(VERSION 3.25)\nproject(none NONE)\n"
                                           "enable_testing()\n")
    folder = tmp_path / "build"
    subprocess.run(["cmake", "-S", str(source), "-B", str(folder), "-G", "Ninja"], check=True, capture_output=True)
    result = check(folder)
    assert result.returncode == 1
    assert "finds no test" in result.stderr
