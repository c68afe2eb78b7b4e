"""The formula values of a workbook: found, written into it, and checked.

Standard library only. A builder's library (openpyxl above all) stores its
formulas without the values they compute, and one that stores a value
(xlsxwriter) stores the 0 it was given. The office suite computes the values
(render_inspect runs it); this module reads them out of the suite's copy of
the workbook and writes them into the builder's own worksheet XML: only the
value and the type of each formula cell change (`<v>` and the `t` attribute),
and every other byte of every part stays as the builder wrote it, so the
builder's formulas, styles, number formats, widths and names survive whatever
the suite would have made of them. The cells of an array formula's range
(the `ref` of its `<f t="array">`) are formula cells too: each gets its value,
and one the builder left out is added to its row.
"""

import html
import os
import posixpath
import re
import stat
import tempfile
import xml.etree.ElementTree as ET
import zipfile

ERROR_VALUES = ("#REF!", "#DIV/0!", "#VALUE!", "#NAME?", "#N/A", "#NULL!", "#NUM!")
ERROR_LIST_LIMIT = 50

RELATIONSHIP_NAMESPACES = ("http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                           "http://purl.oclc.org/ooxml/officeDocument/relationships")

# A cell of a worksheet's sheetData, its namespace prefix (with its colon, or
# empty) given again in the end tag, a row start tag and a row end tag. Cells
# hold no cells, and their text has its "<" escaped, so the first end tag
# closes the cell.
TOKENS = re.compile(
    r"<(?P<rp>(?:[A-Za-z_][\w.-]*:)?)row(?=[\s/>])(?P<rattrs>[^>]*)>"
    r"|</(?P<ep>(?:[A-Za-z_][\w.-]*:)?)row\s*>"
    r"|<(?P<cp>(?:[A-Za-z_][\w.-]*:)?)c(?=[\s/>])(?P<cattrs>[^>]*?)(?:/>|>(?P<body>.*?)</(?P=cp)c\s*>)",
    re.S)
# An array formula's range larger than this keeps only its first cell's value.
ARRAY_CELL_LIMIT = 100_000
ATTRIBUTE = re.compile(r"""([\w.:-]+)\s*=\s*("[^"]*"|'[^']*')""")
TYPE_ATTRIBUTE = re.compile(r"""\s+t\s*=\s*("[^"]*"|'[^']*')""")
REFERENCE = re.compile(r"([A-Za-z]{1,3})([0-9]+)$")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def unescape(text):
    return html.unescape(text)  # XML's five entities and character references


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def attributes(text):
    return {name: unescape(value[1:-1]) for name, value in ATTRIBUTE.findall(text)}


def column_letters(column):
    letters = ""
    column += 1
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def parse_reference(text):
    """(row, column), 0-based, of "BC12"; None for anything else."""
    found = REFERENCE.match(text or "")
    if not found or int(found.group(2)) == 0:
        return None
    column = 0
    for letter in found.group(1).upper():
        column = column * 26 + ord(letter) - ord("A") + 1
    return int(found.group(2)) - 1, column - 1


def cell_name(sheet, row, column):
    """"Data!A3", the sheet name quoted where a formula would quote it."""
    name = sheet if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.]*", sheet) else "'" + sheet.replace("'", "''") + "'"
    return f"{name}!{column_letters(column)}{row + 1}"


# ---- the workbook's sheets -------------------------------------------------

def is_worksheet_part(name):
    return name.startswith("xl/worksheets/sheet") and name.endswith(".xml")


def sheet_parts(archive):
    """[(sheet name, worksheet part)]: the workbook's worksheets in its order, found
    through its relationships, then any worksheet part it does not name, by its
    part name. A workbook part that does not parse names none."""
    names = set(archive.namelist())
    sheets = []
    try:
        book = ET.fromstring(archive.read("xl/workbook.xml"))
        targets = {}
        if "xl/_rels/workbook.xml.rels" in names:
            for relation in ET.fromstring(archive.read("xl/_rels/workbook.xml.rels")):
                target = relation.get("Target", "")
                part = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join("xl", target))
                targets[relation.get("Id", "")] = part
        for sheet in book.iter():
            if local(sheet.tag) != "sheet":
                continue
            relation = next((sheet.get(f"{{{space}}}id") for space in RELATIONSHIP_NAMESPACES
                             if sheet.get(f"{{{space}}}id") is not None), None)
            part = targets.get(relation)
            if part in names and part.startswith("xl/worksheets/") and all(part != known for _, known in sheets):
                sheets.append((sheet.get("name", ""), part))
    except (ET.ParseError, KeyError):
        sheets = []
    named = {part for _, part in sheets}
    sheets += [(part, part) for part in sorted(names) if is_worksheet_part(part) and part not in named]
    return sheets


def sheet_data_span(text):
    """(start, end) of the worksheet's sheetData content, or None."""
    start = re.search(r"<(?:[A-Za-z_][\w.-]*:)?sheetData(?=[\s/>])[^>]*?(/?)>", text)
    if not start or start.group(1):
        return None
    end = re.compile(r"</(?:[A-Za-z_][\w.-]*:)?sheetData\s*>").search(text, start.end())
    return (start.end(), end.start()) if end else None


def sheet_tokens(text):
    """The rows and cells of a worksheet's XML text in order: ("row", row, None, match),
    ("end", row, None, match) for a row's end tag, and ("cell", row, column, match),
    each cell placed as readers place it: by its reference, else after the cell
    before it in its row."""
    span = sheet_data_span(text)
    if span is None:
        return
    next_row, row, next_column = 0, 0, 0
    for token in TOKENS.finditer(text, span[0], span[1]):
        if token.group("ep") is not None:
            yield "end", row, None, token
            continue
        if token.group("cattrs") is None:
            number = attributes(token.group("rattrs")).get("r", "")
            row = int(number) - 1 if number.isdigit() and int(number) > 0 else next_row
            next_row, next_column = row + 1, 0
            yield "row", row, None, token
            continue
        place = parse_reference(attributes(token.group("cattrs")).get("r"))
        column = next_column
        if place:
            row, column = place
            next_row = row + 1
        next_column = column + 1
        yield "cell", row, column, token


def placed_cells(text):
    """Every cell of a worksheet's XML text: (row, column, match)."""
    for kind, row, column, token in sheet_tokens(text):
        if kind == "cell":
            yield row, column, token


def child(body, prefix, name):
    """The first `name` child element of a cell body: (start, end, text or None) or None."""
    pattern = (rf"<{re.escape(prefix)}{name}(?=[\s/>])[^>]*?/>"
               rf"|<{re.escape(prefix)}{name}(?=[\s/>])[^>]*>(?P<text>.*?)</{re.escape(prefix)}{name}\s*>")
    found = re.search(pattern, body or "", re.S)
    return (found.start(), found.end(), found.group("text")) if found else None


def formula_attributes(body, prefix):
    """The attributes of a cell body's formula element, or None without one."""
    found = re.search(rf"<{re.escape(prefix)}f(?=[\s/>])([^>]*?)/?>", body or "")
    return attributes(found.group(1)) if found else None


def parse_range(text):
    """(top, left, bottom, right), 0-based, of "B2:C9" or "B2"; None for anything else."""
    ends = [parse_reference(part.replace("$", "")) for part in (text or "").split(":")]
    if not 1 <= len(ends) <= 2 or None in ends:
        return None
    (top, left), (bottom, right) = ends[0], ends[-1]
    return min(top, bottom), min(left, right), max(top, bottom), max(left, right)


def formula_cells(text):
    """(the cells holding a formula, {cell of an array formula's range: its first cell's style}),
    cells as (row, column); a range's first cell is among the first."""
    with_formula, in_ranges = set(), {}
    for row, column, token in placed_cells(text):
        formula = formula_attributes(token.group("body"), token.group("cp"))
        if formula is None:
            continue
        with_formula.add((row, column))
        area = parse_range(formula.get("ref")) if formula.get("t") == "array" else None
        if area is None or (area[2] - area[0] + 1) * (area[3] - area[1] + 1) > ARRAY_CELL_LIMIT:
            continue
        style = attributes(token.group("cattrs")).get("s")
        for inner_row in range(area[0], area[2] + 1):
            for inner_column in range(area[1], area[3] + 1):
                in_ranges.setdefault((inner_row, inner_column), style)
    return with_formula, in_ranges


def inline_text(body):
    return "".join(unescape(t) for t in re.findall(r"<(?:[A-Za-z_][\w.-]*:)?t(?:\s[^>]*)?>(.*?)</", body, re.S))


# ---- reading values --------------------------------------------------------

def formula_cell_count(archive):
    count = 0
    for _, part in sheet_parts(archive):
        with_formula, in_ranges = formula_cells(archive.read(part).decode("utf-8", errors="replace"))
        count += len(with_formula | in_ranges.keys())
    return count


def computed_values(path):
    """[(sheet name, {(row, column): (type, text)})] in workbook order: the formula cells
    of a workbook the suite wrote (an array formula's whole range), its shared strings
    resolved; type is "n", "str", "b" or "e"."""
    values = []
    with zipfile.ZipFile(path) as archive:
        shared = []
        if "xl/sharedStrings.xml" in archive.namelist():
            for item in ET.fromstring(archive.read("xl/sharedStrings.xml")):
                shared.append("".join(t.text or "" for t in item.iter() if local(t.tag) == "t"))
        for name, part in sheet_parts(archive):
            cells = {}
            values.append((name, cells))
            text = archive.read(part).decode("utf-8", errors="replace")
            with_formula, in_ranges = formula_cells(text)
            for row, column, token in placed_cells(text):
                prefix, body = token.group("cp"), token.group("body")
                if (row, column) not in with_formula and (row, column) not in in_ranges:
                    continue
                kind = attributes(token.group("cattrs")).get("t", "n")
                value = child(body, prefix, "v")
                raw = unescape(value[2] or "") if value else None
                if kind == "inlineStr":
                    cells[(row, column)] = ("str", inline_text(body))
                elif raw is None:
                    continue
                elif kind == "s":
                    index = int(raw) if raw.isdigit() else -1
                    if 0 <= index < len(shared):
                        cells[(row, column)] = ("str", shared[index])
                elif kind in ("str", "e"):
                    cells[(row, column)] = (kind, raw)
                elif kind == "b":
                    cells[(row, column)] = ("b", "1" if raw in ("1", "true") else "0")
                else:
                    try:
                        number = float(raw)
                    except ValueError:
                        continue
                    shown = repr(number)
                    cells[(row, column)] = ("n", shown[:-2] if shown.endswith(".0") else shown)
    return values


# ---- writing values --------------------------------------------------------

def typed(attrs, kind):
    """A cell's start-tag attributes with the type of a `kind` value."""
    attrs = TYPE_ATTRIBUTE.sub("", attrs)
    return attrs if kind == "n" else attrs + f' t="{kind}"'


def valued_cell(token, kind, value):
    """The cell's XML with this value and type, its formula and everything else kept;
    the value follows the formula, or starts a cell that has none."""
    prefix, body = token.group("cp"), token.group("body") or ""
    for name in ("v", "is"):
        while True:
            old = child(body, prefix, name)
            if not old:
                break
            body = body[:old[0]] + body[old[1]:]
    formula = child(body, prefix, "f")
    at = formula[1] if formula else 0
    body = body[:at] + f"<{prefix}v>{escape(value)}</{prefix}v>" + body[at:]
    return f"<{prefix}c{typed(token.group('cattrs'), kind)}>{body}</{prefix}c>"


def with_values(text, values):
    """(the worksheet text with the computed values written in, formula cells, cells valued).
    A cell of an array formula's range that the builder left out is added where a
    reader looks for it: in its row (made when missing), in column order."""
    with_formula, in_ranges = formula_cells(text)
    tokens = list(sheet_tokens(text))
    present = {(row, column) for kind, row, column, _ in tokens if kind == "cell"}
    formulas = len(with_formula | in_ranges.keys())
    missing = {}
    for (row, column), style in sorted(in_ranges.items()):
        if (row, column) not in present and (row, column) in values:
            missing.setdefault(row, []).append((column, style))
    rows_present = {row for kind, row, _, _ in tokens if kind == "row"}
    new_rows = sorted(row for row in missing if row not in rows_present)
    prefix = next((token.group("rp") if kind == "row" else token.group("cp")
                   for kind, _, _, token in tokens if kind in ("row", "cell")), "")
    pieces, last, valued = [], 0, 0

    def insert(at, piece):
        nonlocal last
        pieces.append(text[last:at])
        pieces.append(piece)
        last = at

    def added_cells(row, before=None):
        """The XML of the row's added cells left of column `before` (all with None)."""
        nonlocal valued
        waiting = missing.get(row, [])
        taken = [entry for entry in waiting if before is None or entry[0] < before]
        missing[row] = waiting[len(taken):]
        out = []
        for column, style in taken:
            kind, value = values[(row, column)]
            attrs = f' r="{column_letters(column)}{row + 1}"' + (f' s="{escape(style)}"' if style else "")
            out.append(f"<{prefix}c{typed(attrs, kind)}><{prefix}v>{escape(value)}</{prefix}v></{prefix}c>")
            valued += 1
        return "".join(out)

    def added_rows(below):
        """The XML of the rows made for added cells, above row `below` (all with None)."""
        out = []
        while new_rows and (below is None or new_rows[0] < below):
            row = new_rows.pop(0)
            out.append(f'<{prefix}row r="{row + 1}">{added_cells(row)}</{prefix}row>')
        return "".join(out)

    for kind, row, column, token in tokens:
        if kind == "row":
            made = added_rows(row)
            if made:
                insert(token.start(), made)
            if token.group("rattrs").rstrip().endswith("/") and missing.get(row):
                attrs = token.group("rattrs").rstrip()[:-1]
                insert(token.start(), f"<{token.group('rp')}row{attrs}>{added_cells(row)}</{token.group('rp')}row>")
                last = token.end()
            continue
        if kind == "end":
            if missing.get(row):
                insert(token.start(), added_cells(row))
            continue
        if missing.get(row):
            insert(token.start(), added_cells(row, column))
        if (row, column) not in with_formula and (row, column) not in in_ranges:
            continue
        computed = values.get((row, column))
        if computed is None:
            continue
        valued += 1
        insert(token.start(), valued_cell(token, *computed))
        last = token.end()
    span = sheet_data_span(text)
    made = added_rows(None) if span is not None else ""
    if made:
        insert(span[1], made)
    pieces.append(text[last:])
    return "".join(pieces), formulas, valued


def write_values(final_path, values):
    """Writes the computed values into the workbook at final_path, replacing it whole
    (a new file beside it, then renamed over it) when any part changes.
    Returns (formula cells, cells valued)."""
    changed, formulas, valued = {}, 0, 0
    by_name = dict(values)
    with zipfile.ZipFile(final_path) as archive:
        for index, (name, part) in enumerate(sheet_parts(archive)):
            text = archive.read(part).decode("utf-8")
            # A sheet the suite's copy names otherwise is the one in its place.
            sheet = by_name.get(name, values[index][1] if index < len(values) else {})
            updated, found, written = with_values(text, sheet)
            formulas += found
            valued += written
            if updated != text:
                changed[part] = updated.encode("utf-8")
        if changed:
            replace_parts(final_path, archive, changed)
    return formulas, valued


def replace_parts(final_path, archive, changed):
    def write(out):
        with zipfile.ZipFile(out, "w") as target:
            for entry in archive.infolist():
                copy = zipfile.ZipInfo(entry.filename, entry.date_time)
                copy.compress_type = entry.compress_type
                copy.external_attr = entry.external_attr
                copy.create_system = entry.create_system
                data = changed.get(entry.filename)
                target.writestr(copy, data if data is not None else archive.read(entry))

    replace_file(final_path, write, prefix=".values-", suffix=".xlsx",
                 mode=stat.S_IMODE(os.lstat(final_path).st_mode))


def replace_file(path, write, prefix, suffix, binary=True, mode=None):
    """Replaces the file at `path` whole: `write(out)` fills a temporary file of this run's
    own beside it, which is synced and renamed over it (with `mode` where given); on any
    failure the temporary file goes and `path` stays as it was."""
    descriptor, temporary = tempfile.mkstemp(prefix=prefix, suffix=suffix, dir=os.path.dirname(path))
    try:
        with os.fdopen(descriptor, "wb" if binary else "w", encoding=None if binary else "utf-8") as out:
            write(out)
            out.flush()
            os.fsync(out.fileno())
        if mode is not None:
            os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


# ---- the error scan --------------------------------------------------------

def formula_errors(archive):
    """(count, cells): every cell a reader would show an error in (an error value, or an
    error text in its value, formula or inline text), named "Sheet!A3", the first
    ERROR_LIST_LIMIT listed; error texts elsewhere in a worksheet's XML count too."""
    count, cells = 0, []
    for name, part in sheet_parts(archive):
        text = archive.read(part).decode("utf-8", errors="replace")
        outside, last = [], 0
        for row, column, token in placed_cells(text):
            outside.append(text[last:token.start()])
            last = token.end()
            prefix, body = token.group("cp"), token.group("body")
            value = child(body, prefix, "v")
            shown = unescape(value[2] or "") if value else ""
            formula = child(body, prefix, "f")
            formula_text = unescape(formula[2] or "") if formula else ""
            is_error = attributes(token.group("cattrs")).get("t") == "e" and shown != ""
            if not is_error and not any(e in shown or e in formula_text or e in inline_text(body or "")
                                        for e in ERROR_VALUES):
                continue
            count += 1
            if len(cells) < ERROR_LIST_LIMIT:
                entry = {"cell": cell_name(name, row, column), "value": shown}
                if formula:
                    entry["formula"] = formula_text
                cells.append(entry)
        outside.append(text[last:])
        rest = "".join(outside)
        count += sum(rest.count(value) for value in ERROR_VALUES)
    return count, cells
