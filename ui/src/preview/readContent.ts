// Reading a document's bytes for a viewer: one GET raced against a time limit.
export const CONTENT_READ_LIMIT_MS = 30_000;
export const CONTENT_TIMEOUT_TEXT = "Timed out while reading document content";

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
      reject(new Error(CONTENT_TIMEOUT_TEXT));
    }, options.timeoutMs ?? CONTENT_READ_LIMIT_MS);
  });
  try {
    const response = await Promise.race([get(url, { headers: options.headers, signal: controller.signal }), timeout]);
    if (!response.ok) throw new Error(await Promise.race([refusalText(response), timeout]));
    return await Promise.race([response.arrayBuffer(), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// The core says why it refused in a short plain-text answer ("preview file is
// larger than 100 MB"); its words follow the status, cut to one line.
async function refusalText(response: Response): Promise<string> {
  const status = `Failed to read document content (HTTP ${response.status})`;
  if (!(response.headers?.get("content-type") ?? "").startsWith("text/plain")) return status;
  const words = await response.text().then((text) => text.replace(/\s+/g, " ").trim(), () => "");
  return words && words.length <= 300 ? `${status}: ${words}` : status;
}

/** UTF-8 text; an invalid sequence becomes U+FFFD. */
export function decodeDocumentText(bytes: ArrayBuffer): string {
  try {
    return new TextDecoder("utf-8").decode(bytes);
  } catch (error) {
    throw new Error(`Failed to read document text: ${error instanceof Error ? error.message : String(error)}`);
  }
}

export async function readDocumentText(url: string, options: ReadOptions = {}): Promise<string> {
  return decodeDocumentText(await readDocumentBytes(url, options));
}
