import { hasImageExtension, imageMimeType, isImageMime } from './imageFormats';

export interface ImageSource {
  id: string;
  sourceType: 'local' | 'remote';
  pathOrUrl: string;
  imageRef?: string;
  mimeType?: string;
  label: string;
  origin: string;
  previewable: boolean;
}

export interface NormalizedImageAsset {
  imageRef: string;
  sourceType: string;
  originalSource: string;
  originKind: string;
  preferredTransport: string;
  mime: string | null;
  latestSignedUrl: string | null;
  previewSource: { sourceType: string; pathOrUrl: string; mime: string | null };
}

export type ImageAssetMap = Map<string, NormalizedImageAsset>;

function parseHttpUrl(text: string): URL | null {
  const value = text.trim();
  // Any other text cannot be an http(s) address: skipping the parser and its
  // exception keeps the scans of results with thousands of paths cheap.
  if (!/^https?:/i.test(value)) return null;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export function isRemoteImage(path: string, mime?: string | null): boolean {
  const url = parseHttpUrl(path);
  if (!url) return false;
  return isImageMime(mime) || hasImageExtension(url.pathname);
}

export function isLocalImagePath(path: string, mime?: string | null): boolean {
  const text = path.trim();
  if (text === '' || isRemoteImage(text, mime)) return false;
  return isImageMime(mime) || hasImageExtension(text);
}

const PLAIN_HANDLES = /^@(session|package|skill|script_dir)(\/|$)/i;
const NAMED_HANDLES = /^@(folder|upload|tool|skillfs):[^/\s]+(\/|$)/i;

/** Whether a text names a local file or folder (a path, a session handle, a file address). */
export function isLocalPathReference(text: string): boolean {
  const value = text.trim();
  if (value === '') return false;
  if (PLAIN_HANDLES.test(value) || NAMED_HANDLES.test(value)) return true;
  if (value.startsWith('#')) return false;
  if (/^(session|file):\/\//i.test(value)) return true;
  if (isRemoteImage(value) || /^(mailto|tel|data|blob):/i.test(value)) return false;
  if (/^[A-Za-z]:[\\/]/.test(value)) return true;
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(value)) return false;
  if (/^(\/|~\/|\.\/|\.\.\/)/.test(value)) return true;
  if (/[\\/]/.test(value)) return true;
  return hasImageExtension(value);
}

/** The last segment of a path (either separator); empty for none. */
export function lastSegment(text: string): string {
  const parts = text.split(/[\\/]/).filter(Boolean);
  return parts[parts.length - 1] ?? '';
}

function remoteName(text: string): string {
  const url = parseHttpUrl(text);
  return lastSegment(url ? url.pathname : text) || lastSegment(text);
}

export interface PathSourceInput {
  pathOrUrl: string | null | undefined;
  rawType?: string | null;
  mime?: string | null;
  imageRef?: string | null;
  label?: string | null;
  origin: string;
  previewable?: boolean;
}

/** An image source made from a path or URL, or null when it names no image. */
export function sourceFromPath(input: PathSourceInput): ImageSource | null {
  const path = (input.pathOrUrl ?? '').trim();
  if (path === '') return null;
  const mimeType = imageMimeType(path, input.mime) ?? undefined;
  const raw = (input.rawType ?? '').trim().toLowerCase();
  let kind: 'local' | 'remote' | null = null;
  if (raw === 'local') kind = isLocalImagePath(path, mimeType) ? 'local' : null;
  else if (['remote', 'url', 'http', 'https'].includes(raw)) kind = isRemoteImage(path, mimeType) ? 'remote' : null;
  else if (isLocalImagePath(path, mimeType)) kind = 'local';
  else if (isRemoteImage(path, mimeType)) kind = 'remote';
  if (!kind) return null;
  const label = input.label?.trim() || (kind === 'local' ? lastSegment(path) : remoteName(path));
  return {
    id: `${kind}:${path}`,
    sourceType: kind,
    pathOrUrl: path,
    ...(input.imageRef ? { imageRef: input.imageRef } : {}),
    ...(mimeType ? { mimeType } : {}),
    label,
    origin: input.origin,
    previewable: input.previewable ?? true,
  };
}

type Loose = Record<string, unknown>;
const str = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);
const pick = (record: Loose, snake: string, camel: string) => str(record[snake]) ?? str(record[camel]);

/** A session image asset in snake or camel case, or null when it lacks what a source needs. */
export function normalizeImageAsset(value: unknown): NormalizedImageAsset | null {
  if (!value || typeof value !== 'object') return null;
  const asset = value as Loose;
  const preview = ((asset.preview_source ?? asset.previewSource) ?? {}) as Loose;
  const imageRef = pick(asset, 'image_ref', 'imageRef');
  const sourceType = pick(asset, 'source_type', 'sourceType') ?? pick(preview, 'source_type', 'sourceType');
  const latestSignedUrl = pick(asset, 'latest_signed_url', 'latestSignedUrl');
  const previewPath = pick(preview, 'path_or_url', 'pathOrUrl');
  const originalSource = pick(asset, 'original_source', 'originalSource') ?? latestSignedUrl ?? previewPath;
  if (!imageRef || !sourceType || !originalSource) return null;
  const mime = str(asset.mime) ?? str(asset.mimeType);
  const previewMime = str(preview.mime) ?? str(preview.mimeType) ?? mime;
  const previewPathOrUrl = previewPath ?? originalSource;
  return {
    imageRef,
    sourceType,
    originalSource,
    originKind: pick(asset, 'origin_kind', 'originKind') ?? '',
    preferredTransport: pick(asset, 'preferred_transport', 'preferredTransport') ?? 'direct',
    mime,
    latestSignedUrl,
    previewSource: {
      sourceType: pick(preview, 'source_type', 'sourceType') ?? sourceType,
      pathOrUrl: previewPathOrUrl,
      mime: previewMime ?? imageMimeType(previewPathOrUrl),
    },
  };
}

export function buildImageAssetMap(assets: unknown[]): ImageAssetMap {
  const map: ImageAssetMap = new Map();
  for (const value of assets) {
    const asset = normalizeImageAsset(value);
    if (asset) map.set(asset.imageRef, asset);
  }
  return map;
}

export function imageSourceFromAsset(asset: NormalizedImageAsset, origin = 'session_image_asset', label?: string | null): ImageSource | null {
  return sourceFromPath({
    pathOrUrl: asset.previewSource.pathOrUrl || asset.latestSignedUrl || asset.originalSource,
    rawType: asset.previewSource.sourceType || asset.sourceType,
    mime: asset.previewSource.mime ?? asset.mime,
    imageRef: asset.imageRef,
    label,
    origin,
  });
}

export function isMarkdownImageOrigin(origin: string): boolean {
  return origin === 'markdown_image' || origin.endsWith('_markdown_image');
}

/** "\" to "/", no leading "./", "." and ".." resolved; URLs reduced to their path. */
function normalizedPath(text: string): string {
  const url = parseHttpUrl(text);
  const path = (url ? url.pathname : text).replace(/\\/g, '/').replace(/^\.\//, '');
  const out: string[] = [];
  for (const segment of path.split('/')) {
    if (segment === '.') continue;
    if (segment === '..' && out.length > 0 && out[out.length - 1] !== '..' && out[out.length - 1] !== '') out.pop();
    else out.push(segment);
  }
  return out.join('/');
}

function assetCandidates(asset: NormalizedImageAsset): string[] {
  return [asset.previewSource.pathOrUrl, asset.originalSource, asset.latestSignedUrl ?? ''].filter((c) => c !== '');
}

function singleAsset(assets: NormalizedImageAsset[]): NormalizedImageAsset | null {
  const refs = new Set(assets.map((asset) => asset.imageRef));
  return refs.size === 1 ? assets[0] : null;
}

function matchAssetByPath(reference: string, origin: string, assets: ImageAssetMap): NormalizedImageAsset | null {
  const all = [...assets.values()];
  const remote = parseHttpUrl(reference) !== null;
  const groups: NormalizedImageAsset[][] = [all.filter((a) => assetCandidates(a).includes(reference))];
  if (reference.includes('/') && !remote) {
    const wanted = normalizedPath(reference);
    const withoutUp = wanted.replace(/^(\.\.\/)+/, '');
    groups.push(
      all.filter((a) =>
        assetCandidates(a).some((candidate) => {
          const path = normalizedPath(candidate);
          return [wanted, withoutUp].some((form) => form !== '' && (path === form || path.endsWith(`/${form}`)));
        }),
      ),
    );
  }
  const handleToken = /^@[A-Za-z_]+:[^/\s]+$/.test(reference);
  if (isMarkdownImageOrigin(origin) && (!reference.includes('/') || handleToken) && !remote) {
    const name = lastSegment(reference.replace(/^@[A-Za-z_]+:/, ''));
    groups.push(all.filter((a) => assetCandidates(a).some((candidate) => lastSegment(normalizedPath(candidate)) === name)));
  }
  for (const group of groups) {
    const asset = singleAsset(group);
    if (asset) return asset;
  }
  return null;
}

/** A path, URL or asset reference written in a message, resolved against the session's assets. */
export function resolveImageReference(
  reference: string,
  origin: string,
  assets: ImageAssetMap,
  label?: string | null,
): ImageSource | null {
  const ref = reference.trim();
  if (ref === '') return null;
  const imageRef = ref.startsWith('@image:') && assets.has(ref.slice('@image:'.length)) ? ref.slice('@image:'.length) : ref;
  const direct = assets.get(imageRef);
  if (direct) return imageSourceFromAsset(direct, origin, label);
  const matched = matchAssetByPath(ref, origin, assets);
  if (matched) return imageSourceFromAsset(matched, origin, label);
  if (isMarkdownImageOrigin(origin) && isLocalPathReference(ref)) {
    const mimeType = imageMimeType(ref) ?? undefined;
    return {
      id: `local:${ref}`, sourceType: 'local', pathOrUrl: ref, ...(mimeType ? { mimeType } : {}),
      label: label?.trim() || lastSegment(ref), origin, previewable: true,
    };
  }
  return sourceFromPath({ pathOrUrl: ref, label, origin });
}

const sameImage = (a: ImageSource, b: ImageSource) => a.sourceType === b.sourceType && a.pathOrUrl === b.pathOrUrl;

/** The sources of all lists, keeping the first of each image. */
export function unionImages(...lists: ImageSource[][]): ImageSource[] {
  const out: ImageSource[] = [];
  for (const source of lists.flat()) if (!out.some((kept) => sameImage(kept, source))) out.push(source);
  return out;
}

/** The sources that are not among `removed` (same image or same asset reference). */
export function withoutImages(sources: ImageSource[], removed: ImageSource[]): ImageSource[] {
  return sources.filter(
    (source) => !removed.some((other) => sameImage(source, other) || (!!source.imageRef && source.imageRef === other.imageRef)),
  );
}
