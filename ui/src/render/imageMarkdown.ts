import { hasImageExtension } from './imageFormats';
import { isRemoteImage, resolveImageReference, unionImages, type ImageAssetMap, type ImageSource } from './imageSources';
import { fencedLines } from './fences';
import { addressOfPath, linkedPath } from './localPaths';

const LIST_MARKER = /^([-*+] |\d+\. )/;
const WRAPPERS = ['***', '___', '**', '__', '~~', '*', '_'];
const MAX_UNWRAP = 6;

function passesImageReference(text: string): boolean {
  if (text === '' || text.startsWith('![') || text.startsWith('>') || LIST_MARKER.test(text)) return false;
  if (!(text.startsWith('@image:') || hasImageExtension(text) || isRemoteImage(text))) return false;
  if (!/\s/.test(text)) return true;
  if (/^https?:\/\//i.test(text)) return true;
  const first = text.split(/\s/)[0];
  return /^(@|\/|\.\/|\.\.\/)/.test(first) || /^[A-Za-z]:[\\/]/.test(first) || /[\\/]/.test(first);
}

function unwrapOnce(text: string): string | null {
  const code = /^`([^`]+)`$/.exec(text);
  if (code) return code[1].trim();
  for (const mark of WRAPPERS) {
    if (text.length > mark.length * 2 && text.startsWith(mark) && text.endsWith(mark)) {
      return text.slice(mark.length, -mark.length).trim();
    }
  }
  return null;
}

/** The image reference a text holds (unwrapped from code or emphasis), or null. */
export function asImageReference(text: string): string | null {
  let value: string | null = text.trim();
  for (let round = 0; value !== null && round <= MAX_UNWRAP; round += 1) {
    if (passesImageReference(value)) return value;
    value = unwrapOnce(value);
  }
  return null;
}

function escapeName(name: string): string {
  return name.replace(/[[\]\\]/g, (c) => `\\${c}`);
}

function imageName(reference: string): string {
  const segment = reference.split(/[\\/]/).filter(Boolean).pop() ?? '';
  const dot = segment.lastIndexOf('.');
  const name = dot > 0 ? segment.slice(0, dot) : segment;
  return escapeName(name || 'image');
}

// The Markdown address of a path or URL, read back as the same path by the renderer.
function destination(target: string): string {
  const address = addressOfPath(target);
  return /[\s()<>]/.test(address) ? `<${address}>` : address;
}

function resolvedTarget(reference: string, assets: ImageAssetMap): string | null {
  return resolveImageReference(reference, 'markdown_image', assets)?.pathOrUrl ?? null;
}

function fullImageLink(reference: string, assets: ImageAssetMap): string {
  return `![${imageName(reference)}](${destination(resolvedTarget(reference, assets) ?? reference)})`;
}

const IMAGE_LINK = /!\[([^\]]*)\]\((<[^>]*>|[^)]*?)(\s+"[^"]*"|\s+'[^']*')?\s*\)/g;
const BARE_IMAGE_LABEL = /!\[([^\]]+)\](?![[(])/g;

function stripAngles(target: string): string {
  const trimmed = target.trim();
  return trimmed.startsWith('<') && trimmed.endsWith('>') ? trimmed.slice(1, -1) : trimmed;
}

function rewriteLine(line: string, assets: ImageAssetMap): string {
  const whole = asImageReference(line);
  if (whole !== null) return line.match(/^\s*/)![0] + fullImageLink(whole, assets);
  const withLinks = line.replace(IMAGE_LINK, (full, alt: string, target: string, title: string | undefined) => {
    const resolved = resolvedTarget(linkedPath(stripAngles(target)), assets);
    return resolved === null ? full : `![${alt}](${destination(resolved)}${title ?? ''})`;
  });
  return withLinks.replace(BARE_IMAGE_LABEL, (full, label: string) => {
    const reference = asImageReference(label);
    return reference === null ? full : fullImageLink(reference, assets);
  });
}

/** Image markdown with every image reference pointing to a displayable path or URL. */
export function rewriteMarkdownImages(markdown: string, assets: ImageAssetMap): string {
  const lines = markdown.split('\n');
  const fenced = fencedLines(lines);
  return lines
    .map((line, index) => (fenced[index] || /^( {4}|\t)/.test(line) ? line : rewriteLine(line, assets)))
    .join('\n');
}

function withoutFencedCode(markdown: string): string {
  return markdown.replace(/```[\s\S]*?```/g, '');
}

/** The images a markdown text shows through image links. */
export function markdownImageSources(markdown: string, origin = 'message_markdown_image', assets: ImageAssetMap): ImageSource[] {
  const found: ImageSource[] = [];
  for (const match of withoutFencedCode(markdown).matchAll(IMAGE_LINK)) {
    const source = resolveImageReference(linkedPath(stripAngles(match[2])), origin, assets, match[1]);
    if (source) found.push(source);
  }
  return unionImages(found);
}
