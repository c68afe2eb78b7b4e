"""LibreOffice for one inspect run: one start of the suite for all it is asked.

Standard library only. The suite runs in a fresh profile in a room of its own
under TMPDIR, removed with the room, and opens the final file once: a macro of
the profile's own (below) loads it hidden, read-only and with the file's own
macros never run, and stores from that one load each copy the run asks for (the
workbook with every formula computed on load, the PDF of its pages), then ends
the suite. The profile is made as a finished one: it records the suite's build
(so the first start does not clean an extension cache and ask for a restart),
the version it last ran (so it skips the graphics self-test a new version runs
at its start, about half a second each time, since a headless start never
records one) and a completed installation (so the presets, which would replace
the profile's macro library, are not copied in).
"""

import html
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

CONVERTER_SECONDS = 120

# The suite recalculates every formula of a workbook it opens (by default it
# keeps the values a file stores, which for xlsxwriter is the 0 it was given).
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>99.9</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
</oor:items>
"""

# Opens the file at the URL OFFICE_SUITE_SOURCE once and stores it to each
# target whose URL is set, then writes each step's outcome to the report
# (OFFICE_SUITE_REPORT), a line each: "xlsx ok", "pdf <the error>", or
# "open <the error>" when the file did not open. Every call that may fail has a
# handler of its own: an error left to the suite would wait for an answer.
MACRO = """REM  Stores the inspected file to each target from one load.

Dim Outcome As String

Function Setting(Name As String, Value As Variant) As com.sun.star.beans.PropertyValue
  Dim Item As New com.sun.star.beans.PropertyValue
  Item.Name = Name
  Item.Value = Value
  Setting = Item
End Function

Function OneLine(Text As String) As String
  OneLine = Replace(Replace(Text, Chr(13), " "), Chr(10), " ")
End Function

Function Opened(Url As String) As Variant
  On Error GoTo Failed
  Dim Document As Variant
  Document = StarDesktop.loadComponentFromURL(Url, "_blank", 0, _
    Array(Setting("Hidden", True), Setting("ReadOnly", True), Setting("MacroExecutionMode", 0)))
  If IsNull(Document) Or IsEmpty(Document) Then Outcome = "open the office suite could not open the file"
  Opened = Document
  Exit Function
Failed:
  Outcome = "open " & OneLine(Error$)
End Function

Function Stored(Document As Variant, Url As String, Filter As String) As String
  On Error GoTo Failed
  Document.storeToURL(Url, Array(Setting("FilterName", Filter)))
  Stored = "ok"
  Exit Function
Failed:
  Stored = OneLine(Error$)
End Function

Function PdfFilter(Document As Variant) As String
  On Error GoTo Failed
  If Document.supportsService("com.sun.star.sheet.SpreadsheetDocument") Then
    PdfFilter = "calc_pdf_Export"
  ElseIf Document.supportsService("com.sun.star.presentation.PresentationDocument") Then
    PdfFilter = "impress_pdf_Export"
  ElseIf Document.supportsService("com.sun.star.drawing.DrawingDocument") Then
    PdfFilter = "draw_pdf_Export"
  Else
    PdfFilter = "writer_pdf_Export"
  End If
  Exit Function
Failed:
  PdfFilter = "writer_pdf_Export"
End Function

Sub Closed(Document As Variant)
  On Error Resume Next
  Document.close(True)
End Sub

Sub Reported(Url As String)
  On Error Resume Next
  Dim Report As Integer
  Report = FreeFile
  Open Url For Output As #Report
  Print #Report, Outcome
  Close #Report
End Sub

Sub Ended
  On Error Resume Next
  StarDesktop.terminate()
End Sub

Sub StoreTargets
  Dim Document As Variant
  Outcome = ""
  Document = Opened(Environ("OFFICE_SUITE_SOURCE"))
  If Outcome = "" Then
    If Environ("OFFICE_SUITE_XLSX") <> "" Then
      Outcome = "xlsx " & Stored(Document, Environ("OFFICE_SUITE_XLSX"), "Calc Office Open XML") & Chr(10)
    End If
    If Environ("OFFICE_SUITE_PDF") <> "" Then
      Outcome = Outcome & "pdf " & Stored(Document, Environ("OFFICE_SUITE_PDF"), PdfFilter(Document))
    End If
    Closed(Document)
  End If
  Reported(Environ("OFFICE_SUITE_REPORT"))
  Ended()
End Sub
"""
MACRO_URL = "macro:///Standard.Inspect.StoreTargets"

LIBRARIES = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:libraries PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "libraries.dtd">
<library:libraries xmlns:library="http://openoffice.org/2000/library" xmlns:xlink="http://www.w3.org/1999/xlink">
 <library:library library:name="Standard" library:link="false"/>
</library:libraries>
"""
LIBRARY = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE library:library PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "library.dtd">
<library:library xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" library:passwordprotected="false">{elements}</library:library>
"""
MODULE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Inspect" script:language="StarBasic">{code}</script:module>
"""


def time_scale():
    """OSTREL_TEST_TIME_SCALE, a factor in (0, 1] that shortens the bounds for the tests
    that run the inspect script themselves (the office tool hands its children no OSTREL_ variable)."""
    try:
        scale = float(os.environ.get("OSTREL_TEST_TIME_SCALE", "1"))
    except ValueError:
        return 1.0
    return scale if 0 < scale <= 1 else 1.0


def run_bounded(arguments, seconds, env, cwd=None):
    """(return code or None on time-out, stderr text).

    The program gets a session of its own where that is allowed, so a
    time-out ends all it started; inside walls that keep every process in one
    group it stays in ours, a time-out ends it alone and the rest ends with
    the run. Its error output goes to a file, which nothing left behind can
    hold open."""
    with tempfile.TemporaryFile() as err_file:
        try:
            process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=err_file, env=env, cwd=cwd,
                                       start_new_session=True)
            own_session = True
        except PermissionError:
            process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=err_file, env=env, cwd=cwd)
            own_session = False
        try:
            code = process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            try:
                if own_session:
                    os.killpg(process.pid, signal.SIGKILL)
                else:
                    process.kill()
            except OSError:
                pass
            process.wait()
            return None, ""
        err_file.seek(0)
        return code, err_file.read().decode("utf-8", errors="replace").strip()


def suite_missing():
    """Why LibreOffice does not run here, or None."""
    skipped = os.environ.get("OFFICE_RENDER_SKIPPED")
    if skipped:
        return skipped
    return None if shutil.which("soffice") else "soffice is not on the PATH"


def build_id(program):
    """The build the suite's program folder names (its versionrc), or None."""
    try:
        with open(os.path.join(os.path.dirname(program), "versionrc"), encoding="utf-8", errors="replace") as rc:
            for line in rc:
                if line.startswith("buildid="):
                    return line[len("buildid="):].strip() or None
    except OSError:
        pass
    return None


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


class Suite:
    """LibreOffice for one inspect run: its fresh profile in a room of its own under
    TMPDIR, removed with the room, and the run's time for it, which ends at
    `ends_at` (time.monotonic())."""

    def __init__(self, ends_at):
        self.ends_at = ends_at
        self.room = tempfile.mkdtemp(prefix="render-")
        self.profile = os.path.join(self.room, "profile")
        self.env = dict(os.environ)
        # LibreOffice writes nothing into the user's own home or runtime folder,
        # and where it finds /tmp closed its IPC socket goes into the room too:
        # named from the room as its working folder, since the room's own path
        # may pass a socket name's length limit.
        self.env["HOME"] = self.room
        self.env["XDG_RUNTIME_DIR"] = self.room
        # The suite's own program, not its launcher, which looks for its socket
        # folder in /tmp alone.
        soffice = shutil.which("soffice")
        self.program = os.path.join(os.path.dirname(os.path.realpath(soffice)), "soffice.bin")
        if not os.access(self.program, os.X_OK):
            self.program = soffice
        user = os.path.join(self.profile, "user")
        write_text(os.path.join(user, "registrymodifications.xcu"), SETTINGS)
        build = build_id(self.program)
        if build:
            write_text(os.path.join(user, "extensions", "buildid"), build)
        basic = os.path.join(user, "basic")
        write_text(os.path.join(basic, "script.xlc"), LIBRARIES)
        write_text(os.path.join(basic, "dialog.xlc"), LIBRARIES)
        write_text(os.path.join(basic, "Standard", "script.xlb"),
                   LIBRARY.format(elements='\n <library:element library:name="Inspect"/>\n'))
        write_text(os.path.join(basic, "Standard", "dialog.xlb"), LIBRARY.format(elements=""))
        write_text(os.path.join(basic, "Standard", "Inspect.xba"), MODULE.format(code=html.escape(MACRO, quote=False)))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.room, ignore_errors=True)

    def bound(self, seconds):
        """The time a step of at most `seconds` may take, within what is left of the run's."""
        return max(0.0, min(seconds * time_scale(), self.ends_at - time.monotonic()))

    def convert(self, path, targets):
        """{target: (the file the suite made in the room, None) or (None, the failure's reason)}
        for each of `targets` ("xlsx", "pdf"), all made by one start of the suite."""
        out_dir = tempfile.mkdtemp(prefix="made-", dir=self.room)
        made = {target: os.path.join(out_dir, "final." + target) for target in targets}
        report = os.path.join(out_dir, "report.txt")
        env = dict(self.env)
        env["OFFICE_SUITE_SOURCE"] = pathlib.Path(os.path.abspath(path)).as_uri()
        env["OFFICE_SUITE_REPORT"] = pathlib.Path(report).as_uri()
        for target in ("xlsx", "pdf"):
            env["OFFICE_SUITE_" + target.upper()] = pathlib.Path(made[target]).as_uri() if target in made else ""
        arguments = [self.program, "--headless", "--norestore", "--nolockcheck",
                     f"-env:UserInstallation={pathlib.Path(self.profile).as_uri()}", "-env:OSL_SOCKET_PATH=.",
                     MACRO_URL]
        code, err, bound = 81, "", 0.0
        for _ in range(2):  # a suite whose build the profile does not record asks for one restart
            bound = self.bound(CONVERTER_SECONDS)
            code, err = run_bounded(arguments, bound, env, cwd=self.room) if bound > 0 else (None, "")
            if code != 81:
                break
        outcomes = {}
        try:
            with open(report, encoding="utf-8", errors="replace") as lines:
                for line in lines:
                    step, _, outcome = line.strip().partition(" ")
                    outcomes[step] = outcome
        except OSError:
            pass
        results = {}
        for target in targets:
            outcome = outcomes.get(target, outcomes.get("open"))
            if outcome == "ok" and os.path.isfile(made[target]):
                results[target] = (made[target], None)
            elif code is None and outcome is None:
                results[target] = (None, f"the office suite did not finish converting to {' and '.join(targets)} "
                                         f"within {round(bound, 1):g} s; it was stopped")
            else:
                results[target] = (None, (outcome or err or
                                          f"the office suite exited with status {code} without a {target.upper()}")[:500])
        return results
