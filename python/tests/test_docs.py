"""The programs the getting-started guide shows still build against the public headers,
and its Python still parses: a guide whose code no longer compiles teaches nothing."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import ROOT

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
