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
One start of LibreOffice serves the run (office_suite.py): it opens the file
once and stores from that load the workbook with its formulas computed and the
PDF the pages are rendered from, in a fresh profile under TMPDIR.
LibreOffice is optional: without soffice or pdftoppm, or when OFFICE_RENDER_SKIPPED
gives a reason to leave it out, qa.render and qa.formula_values say "skipped"
(or "not_computed") and the QA still stands; when the suite fails or passes
its time bound they say "failed" with the reason, the QA still stands for the
renders, and a workbook whose values could not be computed fails it. The suite
gets one time bound for the whole run, below the office tool's own limit, so the
manifest is always written: a start that does not finish within its share is
stopped. The script exits 0
whenever it wrote the manifest (a broken package gets status "failed" with its
reason) and 1, with a one-line reason, only when it could not.
"""

import contextlib
import glob
import json
import os
import re
import shutil
import sys
import time
import zipfile
import xml.etree.ElementTree as ET

# The helpers beside this script are imported without writing their bytecode
# there: the program never writes into its own installation.
sys.dont_write_bytecode = True
import office_suite  # noqa: E402
import workbook_values  # noqa: E402

REQUIRED_PARTS = {
    "docx": ("[Content_Types].xml", "_rels/.rels", "word/document.xml"),
    "pptx": ("[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml"),
    "xlsx": ("[Content_Types].xml", "_rels/.rels", "xl/workbook.xml"),
}
RASTER_SECONDS = 120
# The office tool ends an inspect run at 180 s: the suite's work ends by this
# many seconds after the script's start, so there is time left for the manifest.
SUITE_SECONDS = 150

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

def compute_formula_values(final_path, formulas, converted, missing):
    """qa.formula_values: the workbook's formulas computed by the suite (`converted`, its
    (copy, failure) or None where the suite did not run) and written into the final
    file ("computed"), or why they were not."""
    record = {"status": "none", "reason": None, "formula_cells": formulas, "valued_cells": 0}
    if formulas == 0:
        return record
    if converted is None:
        record.update(status="not_computed", reason=missing)
        return record
    made, failure = converted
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


def render_previews(preview_dir, artifact_type, suite, missing, pdftoppm, converted):
    """qa.render and the previews: the pages of the suite's PDF (`converted`, its
    (file, failure)) rendered by pdftoppm, or why they were not."""
    if suite is None:
        return {"status": "skipped", "reason": missing, "pages": 0}, []
    if not pdftoppm:
        return {"status": "skipped", "reason": "pdftoppm is not on the PATH", "pages": 0}, []
    pdf, failure = converted
    if failure:
        return {"status": "failed", "reason": failure, "pages": 0}, []
    os.makedirs(preview_dir, exist_ok=True)
    for old in glob.glob(os.path.join(preview_dir, "page-*.png")):
        os.remove(old)
    code, err = office_suite.run_bounded([pdftoppm, "-png", "-r", "96", pdf, os.path.join(preview_dir, "page")],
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
                missing = office_suite.suite_missing()
                pdftoppm = shutil.which("pdftoppm")
                formulas = workbook_values.formula_cell_count(archive) if artifact_type == "xlsx" else 0
                with office_suite.Suite(started + SUITE_SECONDS * office_suite.time_scale()) if missing is None \
                        else contextlib.nullcontext() as suite:
                    targets = (["xlsx"] if formulas else []) + (["pdf"] if pdftoppm else [])
                    made = suite.convert(final_path, targets) if suite is not None and targets else {}
                    if artifact_type == "xlsx":
                        archive.close()
                        values = compute_formula_values(final_path, formulas, made.get("xlsx"), missing)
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
                    render, previews = render_previews(preview_dir, artifact_type, suite, missing, pdftoppm,
                                                       made.get("pdf"))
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
