import type { Link, Nodes, Root, Text } from 'mdast';
import { findMarkerGroups, normalizeSourceMarkerId } from './sourceMarkers';
import { belongsToSource, normalizeSourceLabel, structuredTokens, type SourceReferenceRegistry } from './sourceRegistry';

export const SOURCE_LINK_PREFIX = '#source-';

type AnyNode = Nodes & { children?: AnyNode[] };

const textNode = (value: string): Text => ({ type: 'text', value });

function markerLink(id: string): Link {
  return { type: 'link', url: `${SOURCE_LINK_PREFIX}${id}`, title: null, children: [textNode(`[${id}]`)] };
}

/** The marker links of ids, separated by single spaces. */
function markerLinks(ids: string[]): AnyNode[] {
  return ids.flatMap((id, index) => (index === 0 ? [markerLink(id)] : [textNode(' '), markerLink(id)]));
}

function splitText(value: string): AnyNode[] {
  const groups = findMarkerGroups(value);
  if (groups.length === 0) return [textNode(value)];
  const pieces: AnyNode[] = [];
  let at = 0;
  for (const group of groups) {
    if (group.start > at) pieces.push(textNode(value.slice(at, group.start)));
    pieces.push(...markerLinks(group.ids));
    at = group.end;
  }
  if (at < value.length) pieces.push(textNode(value.slice(at)));
  return pieces;
}

function plainText(node: AnyNode): string {
  if (node.type === 'text' || node.type === 'inlineCode') return node.value;
  return (node.children ?? []).map(plainText).join('');
}

/** The marker groups at the very end of a text: the text before them and their ids. */
function trailingMarkers(value: string): { head: string; ids: string[] } | null {
  const groups = findMarkerGroups(value);
  let end = value.trimEnd().length;
  const ids: string[] = [];
  for (let i = groups.length - 1; i >= 0 && groups[i].end === end; i -= 1) {
    ids.unshift(...groups[i].ids.filter((id) => !ids.includes(id)));
    end = value.slice(0, groups[i].start).trimEnd().length;
  }
  return ids.length > 0 ? { head: value.slice(0, end), ids } : null;
}

function linkWithMarkers(link: AnyNode, registry: SourceReferenceRegistry): AnyNode[] {
  const children = link.children ?? [];
  const last = children[children.length - 1];
  if (!last || last.type !== 'text') return [link];
  const trailing = trailingMarkers(last.value);
  if (!trailing) return [link];
  const before = children.slice(0, -1).map(plainText).join('') + trailing.head;
  if (before.trim() === '') return [link];
  const url = link.type === 'link' ? link.url : undefined;
  if (!trailing.ids.every((id) => belongsToSource(registry.get(id), before, url))) return [link];
  const kept = trailing.head.trimEnd();
  const newChildren = kept === '' ? children.slice(0, -1) : [...children.slice(0, -1), textNode(kept)];
  return [{ ...link, children: newChildren } as AnyNode, textNode(' '), ...markerLinks(trailing.ids)];
}

function codeLink(id: string, label: string): Link {
  return { type: 'link', url: `${SOURCE_LINK_PREFIX}${id}`, title: null, children: [textNode(label)] };
}

function soleOwner(registry: SourceReferenceRegistry, owns: (ref: { exactLabels: Set<string>; structuredTokens: Set<string> }) => boolean): string | null {
  const owners = [...registry].filter(([, ref]) => owns(ref)).map(([id]) => id);
  return owners.length === 1 ? owners[0] : null;
}

function inlineCodeWithMarker(code: AnyNode & { value: string }, registry: SourceReferenceRegistry): AnyNode[] {
  const marked = /^(.*\S)\s*\[\s*([Ss]\d+)\s*\]$/s.exec(code.value);
  if (marked) {
    const id = normalizeSourceMarkerId(marked[2]);
    if (id && findMarkerGroups(marked[1]).length === 0 && belongsToSource(registry.get(id), marked[1])) {
      return [codeLink(id, marked[1]), textNode(' '), markerLink(id)];
    }
    return [code];
  }
  const label = normalizeSourceLabel(code.value);
  const tokens = structuredTokens(code.value);
  const byLabel = label ? soleOwner(registry, (ref) => ref.exactLabels.has(label)) : null;
  const byToken =
    tokens.length === 1 && tokens[0] === label ? soleOwner(registry, (ref) => ref.structuredTokens.has(tokens[0])) : null;
  const id = byLabel ?? byToken;
  return id ? [codeLink(id, code.value)] : [code];
}

function mergeTexts(nodes: AnyNode[]): AnyNode[] {
  const merged: AnyNode[] = [];
  for (const node of nodes) {
    const previous = merged[merged.length - 1];
    if (node.type === 'text' && previous?.type === 'text') merged[merged.length - 1] = textNode(previous.value + node.value);
    else merged.push(node);
  }
  return merged.filter((node) => node.type !== 'text' || node.value !== '');
}

// Code, math and raw markup keep their text as written.
const UNTOUCHED = new Set<string>(['code', 'math', 'inlineMath', 'html']);

function transform(parent: AnyNode, registry: SourceReferenceRegistry): void {
  if (!parent.children) return;
  const next: AnyNode[] = [];
  for (const child of mergeTexts(parent.children)) {
    if (UNTOUCHED.has(child.type)) {
      next.push(child);
      continue;
    }
    switch (child.type) {
      case 'text':
        next.push(...splitText(child.value));
        break;
      case 'link':
      case 'linkReference':
        next.push(...linkWithMarkers(child, registry));
        break;
      case 'inlineCode':
        next.push(...inlineCodeWithMarker(child, registry));
        break;
      default:
        transform(child, registry);
        next.push(child);
    }
  }
  parent.children = mergeTexts(next);
}

/** Turns source markers into "#source-<id>" links on the Markdown tree; code is never touched. */
export function remarkSourceMarkers(options: { registry: SourceReferenceRegistry }) {
  return (tree: Root) => {
    transform(tree as AnyNode, options.registry);
  };
}
