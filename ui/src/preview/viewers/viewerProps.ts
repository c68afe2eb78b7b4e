import type { UiLanguage } from "../../frame/language";
import type { DocumentPreviewDescriptor } from "../previewCommands";

/** The bytes of the document a viewer shows, read when asked. */
export interface DocumentReader {
  bytes(): Promise<ArrayBuffer>;
  text(): Promise<string>;
}

/** One sheet of a spreadsheet preview as the core lays it out for the grid. */
export interface SheetRecord {
  name: string;
  merges: string[];
  rows: { len: number } & Record<string, unknown>;
  cols: { len: number };
}

export interface SheetAnswer {
  sheets: string[];
  index: number;
  sheet: SheetRecord;
}

export interface ViewerProps {
  descriptor: DocumentPreviewDescriptor;
  reader: DocumentReader;
  language: UiLanguage;
  openExternal(url: string): Promise<void>;
  /** Sheet number `sheet` (0-based) of a spreadsheet preview, read by the core. */
  readSheet(sheet: number): Promise<SheetAnswer>;
}
