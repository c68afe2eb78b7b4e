import { lastSegment, resolveImageReference, type ImageAssetMap } from './imageSources';
import { linkedPath } from './localPaths';

/** How an image of an answer is shown: directly, loaded through the core, or not at all. */
export type MarkdownImageSource =
  | { kind: 'direct'; url: string }
  | { kind: 'local'; path: string }
  | { kind: 'unknown' };

export interface MarkdownImagePlan {
  source: MarkdownImageSource;
  /** The written address, the tooltip of a placeholder without an error text. */
  raw: string;
  /** Empty when nothing names the image; the view then says "image". */
  name: string;
}

const DIRECT = /^(https?:|data:image\/|blob:)/i;

const fileName = (path: string) => lastSegment(path.split(/[?#]/)[0]);

/** The plan for a Markdown image, or null when it has no source. */
export function planMarkdownImage(
  src: string | null | undefined,
  alt: string | null | undefined,
  title: string | null | undefined,
  assets: ImageAssetMap = new Map(),
): MarkdownImagePlan | null {
  const raw = (src ?? '').trim();
  if (raw === '') return null;
  const label = alt?.trim() || title?.trim() || '';
  // The address is read as a link's is: "my%20chart.png" names "my chart.png".
  const resolved = resolveImageReference(linkedPath(raw), 'markdown_image', assets, label || null);
  const target = resolved?.pathOrUrl ?? raw;
  let source: MarkdownImageSource;
  if (DIRECT.test(target)) source = { kind: 'direct', url: target };
  else if (resolved?.sourceType === 'local') source = { kind: 'local', path: resolved.pathOrUrl };
  else source = { kind: 'unknown' };
  const name = label || resolved?.label.trim() || fileName(target);
  return { source, raw, name };
}
