import { isLocalPathReference } from './imageSources';
import { resolveLinkedLocalPath, type LocalPathContext } from './localPaths';
import { SOURCE_LINK_PREFIX } from './remarkSourceMarkers';
import { normalizeSourceMarkerId } from './sourceMarkers';

/** What a link in an answer does when drawn. */
export type MarkdownLinkTarget =
  | { kind: 'source'; id: string }
  | { kind: 'local'; path: string }
  | { kind: 'external'; url: string }
  | { kind: 'text' };

const SOURCE_HREF = new RegExp(`^${SOURCE_LINK_PREFIX}(.+)$`, 'i');
// The schemes an address keeps through the URL filter of the renderer.
const OPENABLE_SCHEME = /^(https?|ircs?|mailto|xmpp):/i;

/** The source id of a "#source-<id>" address, or null. */
export function sourceIdFromHref(href: string): string | null {
  const match = SOURCE_HREF.exec(href.trim());
  if (!match) return null;
  try {
    return normalizeSourceMarkerId(decodeURIComponent(match[1]));
  } catch {
    return null;
  }
}

/** Whether a source link's text is just its id in square brackets (white space and case ignored). */
export function isBareSourceMarker(text: string, id: string): boolean {
  return text.replace(/\s+/g, '').toUpperCase() === `[${id}]`;
}

/**
 * A source chip, a local path, an address for the system browser, or plain text: a local
 * reference that does not resolve, and an address with nothing to open, are shown as text.
 */
export function classifyMarkdownLink(href: string, linkText: string, context: LocalPathContext): MarkdownLinkTarget {
  const id = sourceIdFromHref(href);
  if (id) return { kind: 'source', id };
  const path = resolveLinkedLocalPath(href, linkText, context);
  if (path !== null) return { kind: 'local', path };
  const address = href.trim();
  if (!isLocalPathReference(address) && OPENABLE_SCHEME.test(address)) return { kind: 'external', url: address };
  return { kind: 'text' };
}

/** The text of a syntax tree node and its descendants. */
export function nodeText(node: unknown): string {
  const value = node as { type?: string; value?: unknown; children?: unknown[] } | null | undefined;
  if (!value) return '';
  if (value.type === 'text') return typeof value.value === 'string' ? value.value : '';
  return (value.children ?? []).map(nodeText).join('');
}
