import type { UiLanguage } from "../../frame/language";
import type { DocumentPreviewDescriptor } from "../previewCommands";

/** The bytes of the document a viewer shows, read when asked. */
export interface DocumentReader {
  bytes(): Promise<ArrayBuffer>;
  text(): Promise<string>;
}

export interface ViewerProps {
  descriptor: DocumentPreviewDescriptor;
  reader: DocumentReader;
  language: UiLanguage;
  openExternal(url: string): Promise<void>;
}
