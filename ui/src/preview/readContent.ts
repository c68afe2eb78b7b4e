// Reading a document's bytes for a viewer: one GET raced against a time limit.
import "../i18n/entries/preview";
import { PageTextError } from "../i18n/pageText";

export const CONTENT_READ_LIMIT_MS = 30_000;

export interface ReadOptions {
  fetch?: typeof fetch;
  headers?: Record<string, string>;
  timeoutMs?: number;
}

export async function readDocumentBytes(url: string, options: ReadOptions = {}): Promise<ArrayBuffer> {
  const get = options.fetch ?? globalThis.fetch.bind(globalThis);
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new PageTextError("preview.error.contentTimeout"));
    }, options.timeoutMs ?? CONTENT_READ_LIMIT_MS);
  });
  try {
    const response = await Promise.race([get(url, { headers: options.headers, signal: controller.signal }), timeout]);
    if (!response.ok) throw await Promise.race([refusal(response), timeout]);
    return await Promise.race([response.arrayBuffer(), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// The core says why it refused in a short plain-text answer ("preview file is
// larger than 100 MB"); its words follow the status, cut to one line.
async function refusal(response: Response): Promise<PageTextError> {
  const status = response.status;
  if (!(response.headers?.get("content-type") ?? "").startsWith("text/plain")) return new PageTextError("preview.error.http", { status });
  const words = await response.text().then((text) => text.replace(/\s+/g, " ").trim(), () => "");
  return words && words.length <= 300
    ? new PageTextError("preview.error.httpBecause", { status, reason: words })
    : new PageTextError("preview.error.http", { status });
}

/** UTF-8 text; an invalid sequence becomes U+FFFD. */
export function decodeDocumentText(bytes: ArrayBuffer): string {
  try {
    return new TextDecoder("utf-8").decode(bytes);
  } catch (error) {
    throw new PageTextError("preview.error.text", { reason: error instanceof Error ? error.message : String(error) });
  }
}

export async function readDocumentText(url: string, options: ReadOptions = {}): Promise<string> {
  return decodeDocumentText(await readDocumentBytes(url, options));
}
