// What the outputs drawer shows for a file list, a search text and a
// category: the category counts and the matching files grouped by session.
import type { SessionOutputFile } from './outputsApi';

export const OUTPUT_CATEGORIES = ['all', 'document', 'spreadsheet', 'slide', 'image', 'web'] as const;
export type OutputCategory = (typeof OUTPUT_CATEGORIES)[number];

export interface OutputsGroup {
  sessionId: string;
  sessionTitle: string;
  latestUpdatedAt: number;
  files: SessionOutputFile[];
}

export interface OutputsViewModel {
  categories: { key: OutputCategory; count: number }[];
  groups: OutputsGroup[];
  totalCount: number;
  filteredCount: number;
}

const CATEGORY_OF_TYPE: Record<string, OutputCategory> = {
  pdf: 'document',
  word: 'document',
  excel: 'spreadsheet',
  ppt: 'slide',
  html: 'web',
  image: 'image',
};

/** The category of a file type; other types show only under "all". */
export function outputCategory(fileType: string): OutputCategory | null {
  return Object.hasOwn(CATEGORY_OF_TYPE, fileType) ? CATEGORY_OF_TYPE[fileType] : null;
}

const byName = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function buildOutputsViewModel(files: readonly SessionOutputFile[], search: string, category: OutputCategory): OutputsViewModel {
  const needle = search.trim().toLowerCase();
  const counts = new Map<OutputCategory, number>(OUTPUT_CATEGORIES.map((key) => [key, 0]));
  counts.set('all', files.length);
  const groups = new Map<string, OutputsGroup>();
  let filteredCount = 0;
  for (const file of files) {
    const own = outputCategory(file.fileType);
    if (own) counts.set(own, (counts.get(own) ?? 0) + 1);
    if (category !== 'all' && own !== category) continue;
    if (needle && !file.fileName.toLowerCase().includes(needle) && !file.sessionTitle.toLowerCase().includes(needle) &&
      !file.relativePath.toLowerCase().includes(needle)) continue;
    filteredCount += 1;
    let group = groups.get(file.sessionId);
    if (!group) {
      group = { sessionId: file.sessionId, sessionTitle: file.sessionTitle, latestUpdatedAt: file.updatedAt, files: [] };
      groups.set(file.sessionId, group);
    } else if (file.updatedAt > group.latestUpdatedAt) {
      group.latestUpdatedAt = file.updatedAt;
    }
    group.files.push(file);
  }
  const sorted = [...groups.values()];
  for (const group of sorted) group.files.sort((a, b) => b.updatedAt - a.updatedAt || byName(a.fileName, b.fileName));
  sorted.sort((a, b) => b.latestUpdatedAt - a.latestUpdatedAt || byName(a.sessionTitle, b.sessionTitle));
  return {
    categories: OUTPUT_CATEGORIES.map((key) => ({ key, count: counts.get(key) ?? 0 })),
    groups: sorted,
    totalCount: files.length,
    filteredCount,
  };
}

/** "0 B" for a size that is not positive; B, KB, MB, GB with one decimal below 10 above bytes. */
export function outputSizeText(bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value >= 10 || unit === 0 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

/** An HTML file: by its type, or a path ending in ".html" or ".htm" before any "?" or "#". */
export function isHtmlOutput(file: Pick<SessionOutputFile, 'fileType' | 'absolutePath'>): boolean {
  if (file.fileType === 'html') return true;
  const bare = file.absolutePath.split(/[?#]/, 1)[0].toLowerCase();
  return bare.endsWith('.html') || bare.endsWith('.htm');
}

/** Office files whose embedded thumbnail the core reads: only the zip-based formats. */
export function hasOfficeThumbnail(file: Pick<SessionOutputFile, 'fileType' | 'fileName' | 'absolutePath'>): boolean {
  if (file.fileType !== 'word' && file.fileType !== 'excel' && file.fileType !== 'ppt') return false;
  const name = (file.fileName || file.absolutePath).toLowerCase();
  return name.endsWith('.docx') || name.endsWith('.xlsx') || name.endsWith('.pptx');
}

/** The file's folder as a `file://` base address; a drive-letter path as "file:///<drive>:/...". */
export function folderFileUrl(absolutePath: string): string {
  const slashed = absolutePath.replace(/\\/g, '/');
  const folder = slashed.slice(0, slashed.lastIndexOf('/') + 1) || '/';
  const encoded = folder.split('/').map((part) => (/^[A-Za-z]:$/.test(part) ? part : encodeURIComponent(part))).join('/');
  return /^[A-Za-z]:\//.test(folder) ? `file:///${encoded}` : `file://${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}
