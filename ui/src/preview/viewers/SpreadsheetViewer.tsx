// A spreadsheet as the core laid it out: a read-only grid (no toolbar, no
// context menu, no formula engine) with a tab per sheet; sheet 0 is asked for
// at once and every other sheet when its tab is first chosen, each kept for
// the page's life.
import "x-data-spreadsheet/dist/xspreadsheet.css";
import "x-data-spreadsheet/dist/xspreadsheet.js";
import { useEffect, useRef, useState } from "react";
import { t } from "../../i18n/catalogue";
import "../../i18n/entries/preview";
import { CONTENT_READ_LIMIT_MS } from "../readContent";
import { PageTextError } from "../../i18n/pageText";
import { viewerFailureText, viewerLoadingText } from "../viewerTexts";
import { withTimeout } from "../withTimeout";
import type { SheetAnswer, SheetRecord, ViewerProps } from "./viewerProps";
import { ViewerError, ViewerLoading } from "./ViewerStatus";

interface Grid {
  loadData(data: SheetRecord[] | SheetRecord): Grid;
}
type GridFactory = (element: HTMLElement, options: Record<string, unknown>) => Grid;

const gridFactory = () => (window as unknown as { x_spreadsheet: GridFactory }).x_spreadsheet;

export default function SpreadsheetViewer({ readSheet, language }: ViewerProps) {
  const box = useRef<HTMLDivElement>(null);
  const host = useRef<HTMLDivElement>(null);
  const grid = useRef<Grid | null>(null);
  const sheets = useRef(new Map<number, Promise<SheetAnswer>>());
  const [names, setNames] = useState<string[]>([]);
  const [active, setActive] = useState(0);
  const [shown, setShown] = useState<number | null>(null);
  const [error, setError] = useState<{ failure: unknown } | null>(null);

  useEffect(() => {
    let live = true;
    let asked = sheets.current.get(active);
    if (!asked) {
      asked = withTimeout(readSheet(active), CONTENT_READ_LIMIT_MS, () => new PageTextError("preview.error.sheetTimeout"));
      sheets.current.set(active, asked);
      // A failed read is asked again when its tab is chosen again.
      asked.catch(() => sheets.current.delete(active));
    }
    setError(null);
    asked.then(
      (answer) => {
        if (!live || !host.current) return;
        setNames(answer.sheets);
        if (!grid.current) {
          const size = () => {
            const element = box.current;
            const width = element?.clientWidth ?? 0;
            const height = element?.clientHeight ?? 0;
            return width > 0 && height > 0 ? { width, height } : { width: window.innerWidth, height: window.innerHeight - 88 };
          };
          grid.current = gridFactory()(host.current, {
            mode: "read",
            showToolbar: false,
            showContextmenu: false,
            showBottomBar: false,
            // The grid shows the text the core gives. Left on, its own formula engine would take every "=" text
            // as a formula and compute it again on every draw, without remembering results: a 25-row growth
            // column (each row twice the one above) costs seconds a draw, and its answers are not Excel's.
            evalPaused: true,
            view: { width: () => size().width, height: () => size().height },
          });
          // The grid's own fields (the one that takes the keys of the selected cell, the cell editor) carry no name.
          for (const field of host.current.querySelectorAll("input, textarea")) field.setAttribute("aria-label", t("preview.sheetCell", language));
        }
        grid.current.loadData([answer.sheet]);
        setShown(active);
      },
      (failure: unknown) => live && setError({ failure }),
    );
    return () => {
      live = false;
    };
  }, [active, readSheet, language]);

  useEffect(() => () => host.current?.replaceChildren(), []);

  return (
    <div className="document-preview-sheet">
      <div ref={box} className="document-preview-sheet-grid">
        {error ? <ViewerError text={viewerFailureText("spreadsheet", language, error.failure)} /> : null}
        {shown === null && !error ? <ViewerLoading text={viewerLoadingText("spreadsheet", language)} /> : null}
        <div ref={host} className="document-preview-sheet-host" hidden={!!error} />
      </div>
      {names.length > 0 ? (
        <div className="document-preview-sheet-tabs" role="tablist">
          {names.map((name, index) => (
            <button key={`${index}:${name}`} type="button" role="tab" aria-selected={index === active} onClick={() => setActive(index)}>
              {name}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
