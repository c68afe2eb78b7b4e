import type { PickedChatFile } from '../generated/records';
import type { ChatAttachment, ContextSnippet } from '../chat/progress/types';
import { imageMimeType } from '../render/imageFormats';

/** A file to attach: the picker's record (a drop gives only its path), with its media type when known. */
export interface PickedFile extends Pick<PickedChatFile, 'path'>, Partial<Omit<PickedChatFile, 'path'>> {
  mimeType?: string;
}

/** The media type of a path or address: images by the image table, then zip and skill packages. */
export function mediaTypeOfPath(pathOrUrl: string): string | undefined {
  let path = pathOrUrl;
  try {
    if (/^https?:\/\//i.test(pathOrUrl)) path = new URL(pathOrUrl).pathname;
  } catch {
    // not an address: read it as a path
  }
  const image = imageMimeType(path);
  if (image) return image;
  if (/\.zip$/i.test(path)) return 'application/zip';
  if (/\.skill$/i.test(path)) return 'application/x-ostrel-skill-package';
  return undefined;
}

const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? '';

/**
 * Adds files to the selection, keyed by trimmed path: a file already selected is replaced in its place
 * (with a new id), others are appended.
 */
export function mergeAttachments(
  selected: ChatAttachment[],
  added: PickedFile[],
  source: 'picker' | 'drop' | 'paste',
  newId: () => string,
): ChatAttachment[] {
  const result = [...selected];
  for (const file of added) {
    const path = file.path.trim();
    if (!path) continue;
    const attachment: ChatAttachment = {
      id: `attachment-${newId()}`,
      name: file.name?.trim() || lastSegment(path) || 'file',
      path,
      source,
    };
    if (typeof file.size === 'number') attachment.size = file.size;
    const mimeType = file.mimeType || mediaTypeOfPath(path);
    if (mimeType) attachment.mimeType = mimeType;
    const at = result.findIndex((a) => a.path.trim() === path);
    if (at >= 0) result[at] = attachment;
    else result.push(attachment);
  }
  return result;
}

export const MAX_SNIPPET_CHARS = 12000;

/** Line ends made "\n", non-breaking spaces made spaces, trimmed, cut to its first 12000 characters. */
export function normalizeSnippetText(text: string): string {
  return text.replace(/\r\n?/g, '\n').replace(/\u00a0/g, ' ').trim().slice(0, MAX_SNIPPET_CHARS);
}

/** Adds a quoted snippet unless it is empty or already selected. */
export function addSnippet(
  snippets: ContextSnippet[],
  input: { text: string; sourceMessageId?: string; sourceRole?: string },
  newId: () => string,
  now: number,
): ContextSnippet[] {
  const text = normalizeSnippetText(input.text);
  if (!text || snippets.some((s) => s.text === text)) return snippets;
  const snippet: ContextSnippet = { id: `context-${newId()}`, text, createdAt: now };
  if (input.sourceMessageId) snippet.sourceMessageId = input.sourceMessageId;
  if (input.sourceRole) snippet.sourceRole = input.sourceRole;
  return [...snippets, snippet];
}

/** The message text followed by its quoted snippets as the numbered "Selected conversation context" block. */
export function withSnippetBlock(text: string, snippets: ContextSnippet[]): string {
  if (snippets.length === 0) return text;
  const entries = snippets.map((s, i) => {
    const origin = [s.sourceRole ? `${s.sourceRole} message` : '', s.sourceMessageId ?? ''].filter(Boolean).join(', ');
    const header = `${i + 1}. Selected text${origin ? ` (${origin})` : ''}:`;
    return [header, ...s.text.split('\n').map((line) => `   ${line}`)].join('\n');
  });
  const block = ['Selected conversation context:', entries.join('\n\n')].join('\n');
  return text ? `${text}\n\n${block}` : block;
}
