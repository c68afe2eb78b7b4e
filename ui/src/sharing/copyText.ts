// Puts a text on the clipboard: the clipboard writer where the webview has
// one, else a hidden text area and the browser's copy command.

export interface CopyEnvironment {
  document: Document;
  clipboard?: { writeText(text: string): Promise<void> } | null;
}

const pageEnvironment = (): CopyEnvironment => ({
  document,
  clipboard: typeof navigator === 'undefined' ? null : navigator.clipboard ?? null,
});

export async function copyText(text: string, environment: CopyEnvironment = pageEnvironment()): Promise<void> {
  let failure: unknown = null;
  const writer = environment.clipboard;
  if (writer && typeof writer.writeText === 'function') {
    try {
      await writer.writeText(text);
      return;
    } catch (error) {
      failure = error;
    }
  }
  const { document: doc } = environment;
  const area = doc.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.setAttribute('aria-hidden', 'true');
  Object.assign(area.style, { position: 'fixed', top: '-10000px', left: '-10000px', opacity: '0' });
  doc.body.appendChild(area);
  let copied = false;
  try {
    area.focus();
    area.select();
    copied = doc.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    area.remove();
  }
  if (!copied) throw failure ?? new Error('Clipboard copy failed');
}
