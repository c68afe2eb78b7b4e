import { fencedLines } from './fences';
import { isLocalPathReference, resolveImageReference, type ImageAssetMap } from './imageSources';
import { markdownBlocks } from './markdownBlocks';

export interface LocalPathContext {
  sessionId?: string | null;
  localBaseDir?: string | null;
  localBaseDirs?: string[];
  localBaseRefs?: string[];
  imageAssetMap?: ImageAssetMap;
}

/** The argument record of the local file commands; fields without a value are left out. */
export interface LocalPathRequest {
  path: string;
  sessionId?: string;
  baseDir?: string;
  baseDirs?: string[];
  baseRefs?: string[];
}

const HANDLE_TOKENS = /^@(session|upload:|tool:|package|skill|skillfs:|script_dir)/i;
const FOLDER_HANDLE = /^@folder:[^/\\\s]+/i;
const FILE_EXTENSION = /\.[A-Za-z0-9]{1,16}$/;

function startsWithHandle(value: string): boolean {
  const folder = FOLDER_HANDLE.exec(value);
  if (folder) return value.length === folder[0].length || value[folder[0].length] === '/';
  const match = /^@(session|upload:[^/\s]*|tool:[^/\s]*|package|skillfs:[^/\s]*|skill|script_dir)/i.exec(value);
  if (!match || !HANDLE_TOKENS.test(value)) return false;
  const end = match[0].length;
  return end === value.length || value[end] === '/';
}

/** Whether a value looks like a local path (handle, absolute or relative path, file name with extension). */
export function isLocalPathLike(text: string): boolean {
  const value = text.trim();
  if (value === '') return false;
  if (startsWithHandle(value)) return true;
  if (/^file:\/\//i.test(value) || /^[A-Za-z]:[\\/]/.test(value) || /^(\/|~\/|\.\/|\.\.\/)/.test(value)) return true;
  if (/[\\/]$/.test(value)) return true;
  return FILE_EXTENSION.test(value.split(/[\\/]/).pop() ?? '');
}

/** Folder references the answer itself names (link targets and inline code ending in a slash). */
const blockRefs = new Map<string, string[]>();
const BLOCK_REFS_LIMIT = 4000;

/** `collectLocalBaseRefs` of one block, read once however often it is asked. */
export function localBaseRefsOfBlock(block: string): string[] {
  let found = blockRefs.get(block);
  if (!found) {
    if (blockRefs.size >= BLOCK_REFS_LIMIT) blockRefs.clear();
    blockRefs.set(block, (found = collectLocalBaseRefs(block)));
  }
  return found;
}

/** `collectLocalBaseRefs` of an answer that grows: its finished blocks are read once. */
export function collectStreamingLocalBaseRefs(answer: string): string[] {
  const refs: string[] = [];
  for (const block of markdownBlocks(answer)) for (const ref of localBaseRefsOfBlock(block)) if (!refs.includes(ref)) refs.push(ref);
  return refs;
}

export function collectLocalBaseRefs(answer: string): string[] {
  const lines = answer.split('\n');
  const fenced = fencedLines(lines);
  const text = lines.filter((_line, index) => !fenced[index]).join('\n');
  const candidates = [
    ...[...text.matchAll(/(?<!!)\[[^\]]*\]\(\s*<?([^)\s>]+)>?[^)]*\)/g)].map((m) => ({ at: m.index, value: m[1] })),
    ...[...text.matchAll(/`([^`\n]+)`/g)].map((m) => ({ at: m.index, value: m[1].trim() })),
  ].sort((a, b) => a.at - b.at).map((candidate) => candidate.value);
  const refs: string[] = [];
  for (const candidate of candidates) {
    if (!/[\\/]$/.test(candidate) || !isLocalPathReference(candidate)) continue;
    const ref = candidate.replace(/\\/g, '/');
    if (!refs.includes(ref)) refs.push(ref);
  }
  return refs;
}

/** Percent-decodes each run of escapes that decodes; a stray "%" (as in "50%off.png") stays as written. */
function decodePercent(text: string): string {
  return text.replace(/(%[0-9A-Fa-f]{2})+/g, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return run;
    }
  });
}

function fileUrlToPath(url: string): string {
  const rest = url.replace(/^file:\/\//i, '');
  const slash = rest.indexOf('/');
  const host = slash < 0 ? rest : rest.slice(0, slash);
  let path = decodePercent(slash < 0 ? '' : rest.slice(slash));
  if (/^\/[A-Za-z]:\//.test(path)) path = path.slice(1).replace(/\//g, '\\');
  return host && host.toLowerCase() !== 'localhost' ? `//${host}${path}` : path;
}

function isBareFileName(value: string): boolean {
  return value !== '.' && value !== '..' && !/[\\/]/.test(value) && !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(value);
}

function joinSessionHandle(value: string, workspace: string): string | null {
  const match = /^@session(?:\/(.*))?$/.exec(value);
  if (!match || !workspace) return null;
  const backslashOnly = workspace.includes('\\') && !workspace.includes('/');
  const separator = backslashOnly ? '\\' : '/';
  const base = workspace.replace(/[\\/]+$/, '');
  const rest = match[1] ?? '';
  return rest ? `${base}${separator}${backslashOnly ? rest.replace(/\//g, '\\') : rest}` : base;
}

const uniqueTrimmed = (values: string[]) => [...new Set(values.map((v) => v.trim()).filter(Boolean))];

/** The request the local file commands receive for a path written in an answer. */
export function resolveLocalPathRequest(pathText: string, context: LocalPathContext): LocalPathRequest {
  let path = pathText.trim();
  const refs = context.localBaseRefs ?? [];
  const workspace = (context.localBaseDir ?? '').trim();
  if (/^file:\/\//i.test(path)) path = fileUrlToPath(path);
  else {
    const image = resolveImageReference(path, 'markdown_inline_code_markdown_image', context.imageAssetMap ?? new Map());
    if (image && image.sourceType === 'local' && image.pathOrUrl !== path) path = image.pathOrUrl;
    else if (isBareFileName(path) && refs.length === 1) path = `${refs[0].replace(/\/+$/, '')}/${path}`;
    else path = joinSessionHandle(path, workspace) ?? path;
  }
  const request: LocalPathRequest = { path };
  if (context.sessionId) request.sessionId = context.sessionId;
  if (workspace) request.baseDir = workspace;
  const baseDirs = uniqueTrimmed(context.localBaseDirs ?? []).filter((dir) => dir !== workspace);
  if (baseDirs.length) request.baseDirs = baseDirs;
  if (refs.length) request.baseRefs = refs;
  return request;
}

function decodedSegments(segments: string[]): string[] | null {
  const out: string[] = [];
  for (const segment of segments) {
    let decoded: string;
    try {
      decoded = decodeURIComponent(segment);
    } catch {
      return null;
    }
    if (decoded === '' || decoded === '.' || decoded === '..' || decoded.includes('/')) return null;
    out.push(decoded);
  }
  return out;
}

function resolvesLocally(value: string, context: LocalPathContext): boolean {
  if (!isLocalPathReference(value)) return false;
  const assets = context.imageAssetMap ?? new Map();
  const viaAsset = !!resolveImageReference(value, 'markdown_image', assets)?.imageRef;
  const viaBase = isBareFileName(value) && (context.localBaseRefs ?? []).length === 1;
  const viaSession = /^@session(\/|$)/.test(value) && !!context.localBaseDir;
  const looksLikePath = /^@[A-Za-z_]+(:[^/\s]+)?(\/|$)/.test(value) || /^[A-Za-z]:[\\/]/.test(value) ||
    /^(\/|~\/|\.\/|\.\.\/|file:\/\/)/i.test(value) || /[\\/]$/.test(value) || FILE_EXTENSION.test(value.split(/[\\/]/).pop() ?? '');
  return viaAsset || viaBase || viaSession || looksLikePath;
}

/** The path an inline code text names when it is one line that looks local and resolves, else null. */
export function inlineCodeLocalPath(code: string, context: LocalPathContext): string | null {
  if (code.includes('\n') || !isLocalPathLike(code)) return null;
  const value = code.trim();
  return resolvesLocally(value, context) ? value : null;
}

/** A link address that is a file's bare name with its extension: no folder, scheme, query or fragment. */
function isBareFileAddress(address: string): boolean {
  return isBareFileName(address) && !/^[#?]/.test(address) && FILE_EXTENSION.test(address);
}

// Handles, absolute paths and addresses with a scheme are taken as written; any other address is a URL path.
const TAKEN_AS_WRITTEN = /^(@|\/|~\/|[A-Za-z]:[\\/]|[A-Za-z][A-Za-z0-9+.-]*:)/;

/**
 * The path a Markdown link or image address names. A relative address is a URL path, read as a browser
 * reads it: "Q3%20plan.xlsx" names "Q3 plan.xlsx".
 */
export function linkedPath(address: string): string {
  return TAKEN_AS_WRITTEN.test(address) ? address : decodePercent(address);
}

/** The address that `linkedPath` reads back as `path`: a "%" that would start an escape is written "%25". */
export function addressOfPath(path: string): string {
  return TAKEN_AS_WRITTEN.test(path) ? path : path.replace(/%(?=[0-9A-Fa-f]{2})/g, '%25');
}

// A link's fragment names a place in its file, not a part of the file's name: "notes.md#part" opens notes.md.
// A "#" counts as one only after a file's extension, so "C#.md" and "issue#12.md" stay names.
function withoutFragment(address: string): string {
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(address) && !/^([A-Za-z]:[\\/]|file:\/\/)/i.test(address)) return address;
  const file = /^(.+?\.[A-Za-z0-9]{1,16})#/.exec(address);
  return file ? file[1] : address;
}

/** The local path a Markdown link points to, or null when it is an ordinary link. */
export function resolveLinkedLocalPath(href: string, linkText: string, context: LocalPathContext): string | null {
  const address = href.trim();
  const web = /^https?:\/\/[^/]+\/(.*)$/i.exec(address);
  if (web) {
    const parts = web[1].split(/[?#]/)[0].split('/');
    if (parts[0] === 'artifacts' && parts[1] === 'session' && parts.length > 2) {
      const rest = decodedSegments(parts.slice(2));
      if (rest) return `@session/${rest.join('/')}`;
    }
  }
  const session = /^session:(?:\/\/)?(.*)$/i.exec(address);
  if (session) {
    let segments = session[1].split(/[?#]/)[0].split('/').filter((s) => s !== '');
    if (address.toLowerCase().startsWith('session://') && segments[0] === context.sessionId) segments = segments.slice(1);
    const decoded = decodedSegments(segments);
    if (decoded && decoded.length > 0 && ['outputs', 'output', 'reports'].includes(decoded[0])) return `@session/${decoded.join('/')}`;
  }
  const file = withoutFragment(address);
  if (file && resolvesLocally(file, context)) return linkedPath(file);
  // A file named by itself ("[budget.xlsx](budget.xlsx)") lies in the session's folder, as "./budget.xlsx" does;
  // the core looks for it there and in the folders the answer names.
  if (isBareFileAddress(file)) return `./${decodePercent(file)}`;
  const text = linkText.trim();
  const addressAllowsText = address === '' || /^[A-Za-z]:[\\/]/.test(address) || !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(address);
  if (text && addressAllowsText && resolvesLocally(text, context)) return text;
  // Any other relative address names a file or folder of the session by its path ("[the outputs](outputs)",
  // "[surveys](<field surveys>)"): followed, it opens, or the page says it is a folder or is not there.
  if (isRelativeAddress(file)) return /[\\/]/.test(file) ? linkedPath(file) : `./${decodePercent(file)}`;
  return null;
}

function isRelativeAddress(address: string): boolean {
  return address !== '' && !/^[#?]/.test(address) && !/^\.{1,2}$/.test(address) && !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(address);
}
