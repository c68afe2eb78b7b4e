export interface ImageFormat {
  mimeType: string;
  previewable: boolean;
  visionInput: boolean;
}

const FORMATS: Record<string, ImageFormat> = {
  png: { mimeType: 'image/png', previewable: true, visionInput: true },
  jpg: { mimeType: 'image/jpeg', previewable: true, visionInput: true },
  jpeg: { mimeType: 'image/jpeg', previewable: true, visionInput: true },
  gif: { mimeType: 'image/gif', previewable: true, visionInput: true },
  webp: { mimeType: 'image/webp', previewable: true, visionInput: true },
  bmp: { mimeType: 'image/bmp', previewable: true, visionInput: true },
  svg: { mimeType: 'image/svg+xml', previewable: true, visionInput: false },
};

/** The path of a URL, or the text itself when it is no URL. */
function pathPart(pathOrUrl: string): string {
  // Only an http(s) address has a path of its own: other text skips the parser and its exception,
  // which a long answer's scan would otherwise pay for every word.
  if (!/^https?:/i.test(pathOrUrl)) return pathOrUrl;
  try {
    const url = new URL(pathOrUrl);
    if (url.protocol === 'http:' || url.protocol === 'https:') return url.pathname;
  } catch {
    // not a URL: the text is a path
  }
  return pathOrUrl;
}

/** The lower-cased text after the last "." of a path or of a URL's path. */
export function fileExtension(pathOrUrl: string): string {
  const path = pathPart(pathOrUrl.trim());
  const dot = path.lastIndexOf('.');
  return dot < 0 ? '' : path.slice(dot + 1).toLowerCase();
}

export function imageFormatByExtension(pathOrUrl: string): ImageFormat | null {
  return FORMATS[fileExtension(pathOrUrl)] ?? null;
}

export function imageFormatByMime(mime: string | null | undefined): ImageFormat | null {
  const type = (mime ?? '').trim().toLowerCase();
  if (!type.startsWith('image/')) return null;
  if (type === 'image/jpg') return FORMATS.jpg;
  return Object.values(FORMATS).find((format) => format.mimeType === type) ?? null;
}

export function hasImageExtension(pathOrUrl: string): boolean {
  return imageFormatByExtension(pathOrUrl) !== null;
}

export function isImageMime(mime: string | null | undefined): boolean {
  return imageFormatByMime(mime) !== null;
}

/** The media type of an image: the given one when it is an image type, else by extension. */
export function imageMimeType(pathOrUrl: string, mime?: string | null): string | null {
  return imageFormatByMime(mime)?.mimeType ?? imageFormatByExtension(pathOrUrl)?.mimeType ?? null;
}

export function isVisionInput(pathOrUrl: string, mime?: string | null): boolean {
  return (imageFormatByMime(mime) ?? imageFormatByExtension(pathOrUrl))?.visionInput ?? false;
}
