// The preview windows a headless core built, as it records them for tests
// (OSTREL_TEST_WINDOW_RECORD_FILE): each window's label and page address.
import { existsSync, readFileSync } from "node:fs";

export interface RecordedWindow {
  label: string;
  url: string;
}

export function recordedWindows(file: string): RecordedWindow[] {
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter((line) => line.trim())
    .map((line) => JSON.parse(line) as RecordedWindow);
}

/** The page address of the window showing `documentId`. */
export function previewWindowAddress(file: string, documentId: string): string {
  const label = `document-preview-${documentId}`;
  const found = recordedWindows(file).filter((window) => window.label === label).at(-1);
  if (!found) throw new Error(`No preview window ${label} was built.`);
  return found.url;
}
