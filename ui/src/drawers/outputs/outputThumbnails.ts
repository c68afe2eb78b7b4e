// The thumbnails of output cards, cached for the life of the page: each key
// has one pending call shared by all who ask for it, and an Office file whose
// thumbnail failed is not asked again until its size or time changes.
import type { SessionOutputFile } from './outputsApi';
import { folderFileUrl } from './outputsViewModel';

export interface ThumbnailSources {
  readText(path: string, sessionId: string): Promise<string>;
  imagePreview(path: string, sessionId: string): Promise<string>;
  officeThumbnail(path: string, sessionId: string): Promise<string>;
}

const htmlPages = new Map<string, Promise<string>>();
const officeImages = new Map<string, Promise<string>>();
const officeFailed = new Set<string>();

const fileKey = (file: SessionOutputFile) => [file.sessionId, file.absolutePath, file.updatedAt, file.fileSize].join(':');
export const htmlThumbnailKey = (file: SessionOutputFile) => `card:${fileKey(file)}`;
export const officeThumbnailKey = fileKey;

/** Forgets every cached thumbnail (tests start from a fresh page this way). */
export function clearThumbnailCaches(): void {
  htmlPages.clear();
  officeImages.clear();
  officeFailed.clear();
}

const STILL_STYLE = [
  '*,*::before,*::after{animation:none!important;transition:none!important}',
  'html,body{background:#fff!important;overflow:hidden!important}',
  'img,svg,canvas,table,video{max-width:100%!important}',
].join('');

/** A static page from an HTML output: no scripts or embedded frames, relative addresses against its folder. */
export function stillHtmlPage(html: string, absolutePath: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  for (const element of doc.querySelectorAll('script, iframe, object, embed, base')) element.remove();
  // Inline handlers never run in the frame's empty sandbox; dropping them keeps the text clean as well.
  for (const element of doc.querySelectorAll('*')) {
    for (const attribute of [...element.attributes]) if (/^on/i.test(attribute.name)) element.removeAttribute(attribute.name);
  }
  const base = doc.createElement('base');
  base.setAttribute('href', folderFileUrl(absolutePath));
  const style = doc.createElement('style');
  style.textContent = STILL_STYLE;
  doc.head.prepend(base);
  doc.head.append(style);
  return `<!DOCTYPE html>${doc.documentElement.outerHTML}`;
}

export function htmlThumbnail(file: SessionOutputFile, sources: ThumbnailSources): Promise<string> {
  const key = htmlThumbnailKey(file);
  let pending = htmlPages.get(key);
  if (!pending) {
    pending = sources.readText(file.absolutePath, file.sessionId).then((text) => stillHtmlPage(text, file.absolutePath));
    pending.catch(() => htmlPages.delete(key));
    htmlPages.set(key, pending);
  }
  return pending;
}

export function imageThumbnail(file: SessionOutputFile, sources: ThumbnailSources): Promise<string> {
  // The shared local image preview cache keeps these.
  return sources.imagePreview(file.previewPath || file.absolutePath, file.sessionId);
}

/** The embedded thumbnail of an Office file, or null at once when it failed before. */
export function officeThumbnail(file: SessionOutputFile, sources: ThumbnailSources): Promise<string> | null {
  const key = officeThumbnailKey(file);
  if (officeFailed.has(key)) return null;
  let pending = officeImages.get(key);
  if (!pending) {
    pending = sources.officeThumbnail(file.absolutePath, file.sessionId);
    pending.then(
      () => officeFailed.delete(key),
      () => {
        officeImages.delete(key);
        officeFailed.add(key);
      },
    );
    officeImages.set(key, pending);
  }
  return pending;
}
