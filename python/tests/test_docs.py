"""The programs the getting-started guide shows still build against the public headers,
and its Python still parses: a guide whose code no longer compiles teaches nothing."""

import os
import re
import shutil
import socket
import subprocess
import time

import pytest

from conftest import ROOT, Host

GUIDE = os.path.join(ROOT, "docs", "getting-started.md")


def blocks(language):
    with open(GUIDE) as stream:
        text = stream.read()
    return re.findall(r"^```%s\n(.*?)^```$" % re.escape(language), text, flags=re.S | re.M)


@pytest.mark.parametrize("language, compiler, standard", [("c", "cc", "-std=c11"), ("cpp", "c++", "-std=c++17")])
def test_the_guides_programs_compile(tmp_path, language, compiler, standard):
    if shutil.which(compiler) is None:
        pytest.skip("no %s" % compiler)
    programs = [block for block in blocks(language) if "int main" in block]
    assert programs, "the guide shows a whole %s program" % language
    for number, program in enumerate(programs):
        source = tmp_path / ("program%d.%s" % (number, language))
        source.write_text(program)
        result = subprocess.run([compiler, standard, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-fsyntax-only",
                                 "-I" + os.path.join(ROOT, "include"), str(source)], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr


def test_the_guides_python_parses():
    snippets = blocks("python")
    assert snippets
    for snippet in snippets:
        compile(snippet, GUIDE, "exec")


def test_the_readmes_first_python_snippet_prints_what_arrives(tmp_path):
    """The README's first Python block, run as written on the port it names: with no host
    there it says why nothing comes; with the stand-in host it prints the performer's
    frames. Skipped when something else holds that port."""
    with open(os.path.join(ROOT, "README.md")) as stream:
        readme = stream.read()
    snippet = re.findall(r"^```python\n(.*?)^```$", readme, flags=re.S | re.M)[0]
    port = int(re.search(r'tcp=\("127\.0\.0\.1", (\d+)\)', snippet).group(1))
    probe = socket.socket()
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as the host binds
    try:
        probe.bind(("127.0.0.1", port))
    except OSError:
        pytest.skip("port %d is in use" % port)
    finally:
        probe.close()
    script = tmp_path / "snippet.py"
    script.write_text(snippet)
    environment = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))

    def first_line(startswith, host_arguments=None):
        """Runs the snippet (beside a host when given) until it prints a line that starts
        so; that line, or None after 20 s."""
        host = Host(host_arguments) if host_arguments else None
        snippet_run = subprocess.Popen(["/usr/bin/python3", "-u", str(script)], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, env=environment)
        try:
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                line = snippet_run.stdout.readline()
                if not line:
                    return None
                if line.startswith(startswith):
                    return line
            return None
        finally:
            snippet_run.kill()
            snippet_run.communicate()
            if host:
                host.stop()

    assert "TcpNotConnected" in (first_line("network thread:") or ""), "no word of the missing host"
    line = first_line("Performer ", ["--tcp", "127.0.0.1:%d" % port, "--still"])
    assert line and len(line.split()) >= 3, line
