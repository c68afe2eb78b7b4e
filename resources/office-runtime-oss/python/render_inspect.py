"""Inspects the final Office file named by OFFICE_FINAL_PATH.

Standard library only (zipfile, xml.etree), so it runs on any Python 3.9+.
Writes into the office folders only:
  OFFICE_QA_DIR/inspect-manifest.json   the QA verdict the office tool reads
  OFFICE_LAYOUT_DIR/inspect-layout.json the document's structure
  OFFICE_PREVIEW_DIR/page-<n>.png       page renders (LibreOffice, then Poppler)
and, for a workbook whose formulas LibreOffice computed, the final file itself:
the computed values are written into its formula cells (workbook_values.py),
and the formula error scan then reads them (qa.formula_values says whether the
values were computed, qa.formula_errors names the cells that show an error).
LibreOffice is optional: without soffice or pdftoppm, or when OFFICE_RENDER_SKIPPED
gives a reason to leave it out, qa.render and qa.formula_values say "skipped"
(or "not_computed") and the QA still stands; when the converter fails or passes
its time bound they say "failed" with the reason, the QA still stands for the
renders, and a workbook whose values could not be computed fails it. The suite
gets one time bound for the whole run, below the office tool's own limit, so the
manifest is always written: a conversion that does not finish within its share
is stopped and the suite is asked nothing more in that run. The converter's
profile and output go to a fresh folder under TMPDIR. The script exits 0
whenever it wrote the manifest (a broken package gets status "failed" with its
reason) and 1, with a one-line reason, only when it could not.
"""

import contextlib
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile
import xml.etree.ElementTree as ET

# The helper beside this script is imported without writing its bytecode
# there: the program never writes into its own installation.
sys.dont_write_bytecode = True
import workbook_values  # noqa: E402

REQUIRED_PARTS = {
    "docx": ("[Content_Types].xml", "_rels/.rels", "word/document.xml"),
    "pptx": ("[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"),
    "xlsx": ("[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"),
}
CONVERTER_SECONDS = 120
RASTER_SECONDS = 120
# The office tool ends an inspect run at 180 s: the suite's work ends by this
# many seconds after the script's start, so there is time left for the manifest.
SUITE_SECONDS = 150


def time_scale():
    """OSTREL_TEST_TIME_SCALE, a factor in (0, 1] that shortens the bounds for the tests
    that run this script themselves (the office tool hands its children no OSTREL_ variable)."""
    try:
        scale = float(os.environ.get("OSTREL_TEST_TIME_SCALE", "1"))
    except ValueError:
        return 1.0
    return scale if 0 < scale <= 1 else 1.0

NS = {
    "w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "s": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
}


def local(tag):
    return tag.rsplit("}", 1)[-1]


def numbered(names, prefix):
    def key(name):
        digits = re.findall(r"\d+", name[len(prefix):])
        return int(digits[0]) if digits else 0

    return sorted(names, key=key)


# ---- package checks -------------------------------------------------------

def check_package(path, artifact_type):
    """(archive or None, qa dict, error or None)."""
    qa = {"zip_valid": False, "valid_native_office": False, "formula_error_count": 0}
    if not zipfile.is_zipfile(path):
        return None, qa, "final file is not a ZIP archive"
    try:
        archive = zipfile.ZipFile(path)
        bad = archive.testzip()
    except (zipfile.BadZipFile, RuntimeError, NotImplementedError, OSError, EOFError, ValueError) as error:
        return None, qa, f"final file is not a readable ZIP archive: {error}"
    if bad is not None:
        return None, qa, f"ZIP entry failed its check: {bad}"
    qa["zip_valid"] = True
    names = set(archive.namelist())
    missing = [part for part in REQUIRED_PARTS[artifact_type] if part not in names]
    if missing:
        return archive, qa, "missing required OOXML parts: " + ", ".join(missing)
    if artifact_type == "pptx" and not slide_parts(names):
        return archive, qa, "presentation has no slide XML parts"
    if artifact_type == "xlsx" and not worksheet_parts(names):
        return archive, qa, "workbook has no worksheet XML parts"
    qa["valid_native_office"] = True
    return archive, qa, None


def slide_parts(names):
    return numbered([n for n in names if n.startswith("ppt/slides/slide") and n.endswith(".xml")], "ppt/slides/slide")


def worksheet_parts(names):
    return numbered([n for n in names if n.startswith("xl/worksheets/sheet") and n.endswith(".xml")],
                    "xl/worksheets/sheet")


# ---- layout ---------------------------------------------------------------

def text_of(element):
    return "".join(t.text or "" for t in element.iter() if local(t.tag) == "t")


def document_layout(archive):
    root = ET.fromstring(archive.read("word/document.xml"))
    body = root.find("w:body", NS)
    paragraphs, headings, tables = 0, [], []
    for paragraph in root.iter(f"{{{NS['w']}}}p"):
        paragraphs += 1
        style = paragraph.find("w:pPr/w:pStyle", NS)
        name = style.get(f"{{{NS['w']}}}val", "") if style is not None else ""
        if name.lower().startswith("heading") or name.lower() == "title":
            digits = re.findall(r"\d+", name)
            headings.append({"level": int(digits[0]) if digits else 0, "style": name, "text": text_of(paragraph)})
    for table in root.iter(f"{{{NS['w']}}}tbl"):
        rows = table.findall("w:tr", NS)
        columns = max((len(row.findall("w:tc", NS)) for row in rows), default=0)
        tables.append({"rows": len(rows), "columns": columns})
    images = sum(1 for e in root.iter() if local(e.tag) == "blip")
    sections = sum(1 for e in root.iter() if local(e.tag) == "sectPr")
    return {
        "paragraphs": paragraphs,
        "headings": headings,
        "tables": tables,
        "images": images,
        "sections": sections,
        "has_body": body is not None,
    }


def shape_boxes(slide_root):
    boxes = []
    for element in slide_root.iter():
        kind = local(element.tag)
        if kind not in ("sp", "pic", "graphicFrame", "cxnSp", "grpSp"):
            continue
        name = ""
        for child in element.iter():
            if local(child.tag) == "cNvPr":
                name = child.get("name", "")
                break
        offset = extent = None
        for child in element:
            if local(child.tag) in ("spPr", "xfrm", "grpSpPr"):
                xfrm = child if local(child.tag) == "xfrm" else next(
                    (c for c in child if local(c.tag) == "xfrm"), None)
                if xfrm is not None:
                    offset = next((c for c in xfrm if local(c.tag) == "off"), None)
                    extent = next((c for c in xfrm if local(c.tag) == "ext"), None)
        if offset is None or extent is None:
            continue
        boxes.append({
            "kind": kind,
            "name": name,
            "x": int(offset.get("x", "0")),
            "y": int(offset.get("y", "0")),
            "cx": int(extent.get("cx", "0")),
            "cy": int(extent.get("cy", "0")),
        })
    return boxes


def overlaps(a, b):
    return (min(a["x"] + a["cx"], b["x"] + b["cx"]) > max(a["x"], b["x"]) and
            min(a["y"] + a["cy"], b["y"] + b["cy"]) > max(a["y"], b["y"]))


def presentation_layout(archive):
    names = set(archive.namelist())
    root = ET.fromstring(archive.read("ppt/presentation.xml"))
    size = root.find("p:sldSz", NS)
    width = int(size.get("cx", "0")) if size is not None else 0
    height = int(size.get("cy", "0")) if size is not None else 0
    slides = []
    for number, part in enumerate(slide_parts(names), start=1):
        boxes = shape_boxes(ET.fromstring(archive.read(part)))
        pairs = [[a["name"], b["name"]] for i, a in enumerate(boxes) for b in boxes[i + 1:] if overlaps(a, b)]
        outside = [box["name"] for box in boxes if width and height and (
            box["x"] < 0 or box["y"] < 0 or box["x"] + box["cx"] > width or box["y"] + box["cy"] > height)]
        slides.append({"slide": number, "part": part, "shapes": boxes, "overlapping_pairs": pairs,
                       "outside_slide": outside})
    return {"slide_width": width, "slide_height": height, "slides": slides}


def workbook_layout(archive):
    sheets = []
    for name, part in workbook_values.sheet_parts(archive):
        root = ET.fromstring(archive.read(part))
        dimension = root.find("s:dimension", NS)
        merged = [m.get("ref", "") for m in root.iter(f"{{{NS['s']}}}mergeCell")]
        formulas = []
        for cell in root.iter(f"{{{NS['s']}}}c"):
            formula = cell.find("s:f", NS)
            if formula is not None:
                value = cell.find("s:v", NS)
                formulas.append({"cell": cell.get("r", ""), "formula": formula.text or "",
                                 "value": value.text if value is not None else None})
        sheets.append({
            "part": part,
            "name": name,
            "dimension": dimension.get("ref", "") if dimension is not None else "",
            "merged_ranges": merged,
            "formula_count": len(formulas),
            "formulas": formulas[:200],
        })
    return {"sheets": sheets}


def build_layout(archive, artifact_type):
    try:
        if artifact_type == "docx":
            return document_layout(archive)
        if artifact_type == "pptx":
            return presentation_layout(archive)
        return workbook_layout(archive)
    except (ET.ParseError, KeyError, ValueError) as error:
        return {"error": f"layout could not be read: {error}"}


# ---- renders --------------------------------------------------------------

def run_bounded(arguments, seconds, env, cwd=None):
    """(return code or None on time-out, stderr text).

    The converter gets a session of its own where that is allowed, so a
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


# The suite recalculates every formula of a workbook it opens (by default it
# keeps the values a file stores, which for xlsxwriter is the 0 it was given).
SUITE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def suite_missing():
    """Why LibreOffice does not run here, or None."""
    skipped = os.environ.get("OFFICE_RENDER_SKIPPED")
    if skipped:
        return skipped
    return None if shutil.which("soffice") else "soffice is not on the PATH"


class Suite:
    """LibreOffice for one inspect run: a fresh profile in a room of its own under
    TMPDIR, shared by the run's conversions and removed with the room, and the
    run's time for them, which ends at `ends_at` (time.monotonic())."""

    def __init__(self, ends_at):
        self.ends_at = ends_at
        # Why the suite is asked nothing more, once a conversion did not finish.
        self.stuck = None
        self.room = tempfile.mkdtemp(prefix="render-")
        self.profile = os.path.join(self.room, "profile")
        os.makedirs(os.path.join(self.profile, "user"))
        with open(os.path.join(self.profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as out:
            out.write(SUITE_SETTINGS)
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

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.room, ignore_errors=True)

    def bound(self, seconds):
        """The time a step of at most `seconds` may take, within what is left of the run's."""
        return max(0.0, min(seconds * time_scale(), self.ends_at - time.monotonic()))

    def convert(self, path, target):
        """(the converted file in the room, None) or (None, the failure's reason)."""
        if self.stuck:
            return None, self.stuck
        out_dir = tempfile.mkdtemp(prefix=target + "-", dir=self.room)
        arguments = [self.program, "--headless", "--norestore", "--nolockcheck",
                     f"-env:UserInstallation=file://{self.profile}", "-env:OSL_SOCKET_PATH=.",
                     "--convert-to", target, "--outdir", out_dir, path]
        code, err = 81, ""
        for _ in range(2):  # a fresh profile may ask for one restart
            bound = self.bound(CONVERTER_SECONDS)
            code, err = run_bounded(arguments, bound, self.env, cwd=self.room) if bound > 0 else (None, "")
            if code != 81:
                break
        if code is None:
            self.stuck = (f"the office suite did not finish converting to {target} within {round(bound, 1):g} s; "
                          "it was stopped and asked nothing more")
            return None, self.stuck
        made = glob.glob(os.path.join(out_dir, "*." + target))
        if code != 0 or not made:
            return None, (err or f"converter exited with status {code} without a {target.upper()}")[:500]
        return made[0], None


def compute_formula_values(final_path, suite, missing):
    """qa.formula_values: the workbook's formulas computed by the suite and written
    into the final file ("computed"), or why they were not."""
    with zipfile.ZipFile(final_path) as archive:
        formulas = workbook_values.formula_cell_count(archive)
    record = {"status": "none", "reason": None, "formula_cells": formulas, "valued_cells": 0}
    if formulas == 0:
        return record
    if suite is None:
        record.update(status="not_computed", reason=missing)
        return record
    made, failure = suite.convert(final_path, "xlsx")
    if failure:
        record.update(status="failed", reason=failure)
        return record
    try:
        _, valued = workbook_values.write_values(final_path, workbook_values.computed_values(made))
    except (zipfile.BadZipFile, ET.ParseError, UnicodeDecodeError, OSError, ValueError, KeyError) as error:
        record.update(status="failed", reason=f"values could not be written: {type(error).__name__}: {error}"[:500])
        return record
    record.update(status="computed", valued_cells=valued)
    return record


def render_previews(final_path, preview_dir, artifact_type, suite, missing):
    if suite is None:
        return {"status": "skipped", "reason": missing, "pages": 0}, []
    pdftoppm = shutil.which("pdftoppm")
    if not pdftoppm:
        return {"status": "skipped", "reason": "pdftoppm is not on the PATH", "pages": 0}, []
    pdf, failure = suite.convert(final_path, "pdf")
    if failure:
        return {"status": "failed", "reason": failure, "pages": 0}, []
    os.makedirs(preview_dir, exist_ok=True)
    for old in glob.glob(os.path.join(preview_dir, "page-*.png")):
        os.remove(old)
    code, err = run_bounded([pdftoppm, "-png", "-r", "96", pdf, os.path.join(preview_dir, "page")],
                            suite.bound(RASTER_SECONDS), suite.env)
    if code != 0:
        reason = err or ("pdftoppm timed out" if code is None else f"pdftoppm exited with status {code}")
        return {"status": "failed", "reason": reason[:500], "pages": 0}, []
    previews = numbered(glob.glob(os.path.join(preview_dir, "page-*.png")), os.path.join(preview_dir, "page-"))
    if artifact_type == "pptx" and previews:
        sheet = contact_sheet(previews, preview_dir)
        if sheet:
            previews.append(sheet)
    pages = len([p for p in previews if os.path.basename(p).startswith("page-")])
    return {"status": "rendered", "reason": None, "pages": pages}, previews


def contact_sheet(pages, preview_dir):
    try:
        from PIL import Image
    except Exception:  # Pillow is optional
        return None
    try:
        thumbs = []
        for page in pages[:12]:
            with Image.open(page) as image:
                image.thumbnail((320, 240))
                thumbs.append(image.copy())
        columns = min(3, len(thumbs))
        rows = (len(thumbs) + columns - 1) // columns
        sheet = Image.new("RGB", (columns * 330, rows * 250), "white")
        for index, thumb in enumerate(thumbs):
            sheet.paste(thumb, ((index % columns) * 330 + 5, (index // columns) * 250 + 5))
        target = os.path.join(preview_dir, "contact-sheet.png")
        sheet.save(target)
        return target
    except Exception:
        return None


# ---- manifest -------------------------------------------------------------

def write_json(path, value):
    """Replaces the file at `path` whole, through a temporary file of this run's own
    (another run in the same workspace writes one of its own)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    workbook_values.replace_file(
        path, lambda out: json.dump(value, out, indent=2, sort_keys=True, ensure_ascii=False),
        prefix="." + os.path.basename(path) + "-", suffix=".tmp", binary=False)


def main():
    started = time.monotonic()
    final_path = os.environ.get("OFFICE_FINAL_PATH", "")
    qa_dir = os.environ.get("OFFICE_QA_DIR", "")
    preview_dir = os.environ.get("OFFICE_PREVIEW_DIR", "")
    layout_dir = os.environ.get("OFFICE_LAYOUT_DIR", "")
    artifact_type = os.environ.get("OFFICE_ARTIFACT_TYPE", "")
    if not qa_dir:
        print("render_inspect: OFFICE_QA_DIR is not set", file=sys.stderr)
        return 1
    manifest = {
        "status": "failed",
        "error": None,
        "final_path": final_path,
        "artifact_type": artifact_type,
        "qa": {"zip_valid": False, "valid_native_office": False, "formula_error_count": 0,
               "render": {"status": "skipped", "reason": "package check failed", "pages": 0}},
        "previews": [],
        "layout_ref": None,
    }
    try:
        if artifact_type not in REQUIRED_PARTS:
            manifest["error"] = f"unknown artifact type: {artifact_type!r}"
        elif not os.path.isfile(final_path):
            manifest["error"] = f"final file not found: {final_path}"
        else:
            archive, qa, error = check_package(final_path, artifact_type)
            manifest["qa"].update(qa)
            if error:
                manifest["error"] = error
            else:
                manifest["status"] = "succeeded"
                missing = suite_missing()
                with Suite(started + SUITE_SECONDS * time_scale()) if missing is None \
                        else contextlib.nullcontext() as suite:
                    if artifact_type == "xlsx":
                        archive.close()
                        values = compute_formula_values(final_path, suite, missing)
                        manifest["qa"]["formula_values"] = values
                        if values["status"] == "failed":
                            # The delivered workbook would lack the values it is promised.
                            manifest["status"] = "failed"
                            manifest["error"] = "the workbook's formula values could not be computed: " + values["reason"]
                        archive = zipfile.ZipFile(final_path)
                        count, cells = workbook_values.formula_errors(archive)
                        manifest["qa"]["formula_error_count"] = count
                        manifest["qa"]["formula_errors"] = cells
                    if layout_dir:
                        layout_path = os.path.join(layout_dir, "inspect-layout.json")
                        write_json(layout_path, {"artifact_type": artifact_type, "final_path": final_path,
                                                 **build_layout(archive, artifact_type)})
                        manifest["layout_ref"] = layout_path
                    render, previews = render_previews(final_path, preview_dir, artifact_type, suite, missing)
                manifest["qa"]["render"] = render
                manifest["previews"] = previews
            if archive is not None:
                archive.close()
    except Exception as error:  # a package the readers choke on still gets its manifest
        manifest["status"] = "failed"
        manifest["error"] = f"{type(error).__name__}: {error}"
    try:
        write_json(os.path.join(qa_dir, "inspect-manifest.json"), manifest)
    except OSError as error:
        print(f"render_inspect: could not write inspect-manifest.json: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
