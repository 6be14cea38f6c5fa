"""The window module is loaded only from where the user or root alone can
change it: beside the executable in a build tree, else the installation's
library folder, and neither when another user could have put or changed it
there. Here copies of the program run from a folder open to all (as /tmp is),
where a second local user plants a module of their own."""

import os
import shutil
import subprocess

import pytest

from conftest import program_binary
from harness.other_user import other_user, run_as_other

pytestmark = pytest.mark.program

MODULE = "olvary-gtk.so"

# Leaves a mark when it is loaded, as the user who loaded it.
PLANTED_SOURCE = r"""
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void planted(void) {
    int fd = open("%s", O_WRONLY | O_CREAT, 0666);
    if (fd >= 0) close(fd);
}
"""


def library_folder():
    arch = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True, check=True).stdout.strip()
    return "lib/%s/olvary" % arch


def real_module():
    return os.path.join(os.path.dirname(os.path.abspath(program_binary())), MODULE)


@pytest.fixture
def shared(world):
    """A folder like /tmp (root's, open to all, sticky) that the second user
    can reach, and the module that user built; returns (folder, planted
    module file, where its mark would appear)."""
    other_user()
    os.chmod(world.root, 0o711)
    folder = world.root / "shared"
    folder.mkdir()
    os.chmod(folder, 0o1777)
    mark = folder / "planted-module-ran"
    source = world.root / "planted.c"
    source.write_text(PLANTED_SOURCE % mark)
    built = world.root / "planted.so"
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(built), str(source)], check=True)
    os.chmod(built, 0o644)
    return folder, built, mark


def plant(folder, built):
    """The second user puts their module where an installation keeps it,
    relative to a program in folder/b."""
    target = folder / library_folder()
    out = run_as_other(["sh", "-c", 'mkdir -p "$1" && cp "$2" "$1/%s"' % MODULE, "sh", str(target), str(built)])
    assert out.returncode == 0, out.stderr
    assert os.stat(folder / "lib").st_uid == other_user().pw_uid


def copy_program(where, with_module):
    where.mkdir(parents=True, exist_ok=True)
    os.chmod(where, 0o755)
    shutil.copy2(program_binary(), where / "olvary")
    if with_module:
        shutil.copy2(real_module(), where / MODULE)
    return where / "olvary"


def test_a_build_tree_loads_its_own_module_not_one_planted_above_it(world, shared):
    folder, built, mark = shared
    binary = copy_program(folder / "b", with_module=True)
    plant(folder, built)
    prog = world.start(binary=str(binary))
    world.wait_load("/app")
    world.wait_window(viewable=True)
    assert prog.running()
    assert not mark.exists()
    assert prog.stderr_text() == ""


def test_a_planted_module_is_refused_and_the_program_says_so(world, shared):
    folder, built, mark = shared
    binary = copy_program(folder / "b", with_module=False)
    plant(folder, built)
    prog = world.start(binary=str(binary))
    assert prog.wait(20) == 101
    assert not mark.exists()
    planted = folder / library_folder() / MODULE
    assert prog.stderr_text() == "couldn't start olvary: the window module %s is refused: %s belongs to another " \
        "user (uid %d)\n" % (planted, folder / "lib", other_user().pw_uid)


def test_an_installation_whose_library_folder_others_can_change_is_refused(world):
    prefix = world.root / "prefix"
    binary = copy_program(prefix / "bin", with_module=False)
    library = prefix / library_folder()
    library.mkdir(parents=True)
    shutil.copy2(real_module(), library / MODULE)
    os.chmod(library / MODULE, 0o644)
    for p in (prefix, prefix / "lib", library.parent):
        os.chmod(p, 0o755)
    os.chmod(library, 0o777)
    prog = world.start(binary=str(binary))
    assert prog.wait(20) == 101
    assert prog.stderr_text() == "couldn't start olvary: the window module %s is refused: %s can be changed by " \
        "other users\n" % (library / MODULE, library)

    # Closed again, the same installation starts.
    os.chmod(library, 0o755)
    prog = world.start(binary=str(binary))
    world.wait_load("/app")
    assert prog.running()
