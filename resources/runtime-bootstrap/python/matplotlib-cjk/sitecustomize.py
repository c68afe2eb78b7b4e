"""Start-up module of the python tool's runs: CJK text in Matplotlib charts.

A run puts this folder first on PYTHONPATH and sets OSTREL_MATPLOTLIB_CJK=1.
Nothing is configured at start-up: a hook waits for the script's first import
of matplotlib (importing it here would slow every run), then puts the Noto Sans
CJK families first in font.sans-serif when fontconfig knows them and draws the
minus sign as ASCII (those fonts lack U+2212). Without the fonts nothing changes.

Being first on the path, this module hides the interpreter's own
sitecustomize (an optional hook some distributions ship), so that module is
run from here when one exists further down the path.

Nothing in this file may fail a run: every error is swallowed.
"""

import os
import sys

_CJK_FAMILIES = (
    "Noto Sans CJK SC",
    "Noto Sans CJK TC",
    "Noto Sans CJK HK",
    "Noto Sans CJK JP",
    "Noto Sans CJK KR",
)


def _fontconfig_families():
    import subprocess

    try:
        listed = subprocess.run(
            ["fc-list", "--format", "%{family}\n"],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            timeout=10,
            check=False,
        ).stdout.decode("utf-8", "replace")
    except Exception:
        return set()
    families = set()
    for line in listed.splitlines():
        for name in line.split(","):
            families.add(name.strip())
    return families


def _configure_matplotlib(matplotlib):
    known = _fontconfig_families()
    cjk = [family for family in _CJK_FAMILIES if family in known]
    if not cjk:
        return
    params = matplotlib.rcParams
    rest = [family for family in params["font.sans-serif"] if family not in cjk]
    params["font.sans-serif"] = cjk + rest
    params["axes.unicode_minus"] = False


class _MatplotlibImportHook:
    """Finds nothing itself; wraps matplotlib's loader to configure it once loaded."""

    def find_spec(self, name, path=None, target=None):
        if name != "matplotlib":
            return None
        self._remove()
        try:
            import importlib.util

            spec = importlib.util.find_spec(name)
        except Exception:
            return None
        if spec is None or spec.loader is None or not hasattr(spec.loader, "exec_module"):
            return spec
        original = spec.loader.exec_module

        def exec_module(module):
            original(module)
            try:
                _configure_matplotlib(module)
            except Exception:
                pass

        try:
            spec.loader.exec_module = exec_module
        except Exception:
            pass
        return spec

    def _remove(self):
        try:
            sys.meta_path.remove(self)
        except ValueError:
            pass


def _run_shadowed_sitecustomize():
    try:
        import importlib.machinery
        import importlib.util

        here = os.path.dirname(os.path.abspath(__file__))
        rest = [entry for entry in sys.path if os.path.abspath(entry or os.curdir) != here]
        spec = importlib.machinery.PathFinder.find_spec("sitecustomize", rest)
        if spec is None or spec.loader is None or not spec.origin:
            return
        if os.path.realpath(spec.origin) == os.path.realpath(__file__):
            return
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    except Exception:
        pass


if os.environ.get("OSTREL_MATPLOTLIB_CJK") == "1" and "matplotlib" not in sys.modules:
    try:
        sys.meta_path.insert(0, _MatplotlibImportHook())
    except Exception:
        pass

_run_shadowed_sitecustomize()
