import { argsOf, asRecord, resultOf, textField, type ToolEntry, type ToolMap } from './toolEntry';

export type ResolvedPathSource =
  | 'args_path' | 'args_dest' | 'result_path' | 'result_path_handles' | 'upstream_path_handles' | 'fallback_ref';

export interface ResolvedToolPath {
  rawRef: string;
  resolvedPath: string;
  basename: string;
  shortPath: string;
  source: ResolvedPathSource;
  resolved: boolean;
}

const isHandle = (value: string) => value.startsWith('@');

function segments(path: string): string[] {
  return path.split(/[\\/]/).filter(Boolean);
}

export function pathBasename(path: string): string {
  return segments(path).pop() ?? path;
}

/** The last four segments behind ".../" when the path is longer. */
export function shortPath(path: string): string {
  const parts = segments(path);
  return parts.length > 4 ? `.../${parts.slice(-4).join('/')}` : path;
}

function handleLookup(handles: unknown, handle: string): string {
  if (!Array.isArray(handles)) return '';
  for (const item of handles) {
    const record = asRecord(item);
    if (textField(record, 'handle') === handle && textField(record, 'path')) return textField(record, 'path');
  }
  return '';
}

function isRedactedOfficialContent(result: Record<string, unknown>): boolean {
  if (result.raw_content_redacted !== true) return false;
  return textField(result, 'redaction_kind') === 'official_skill_source' ||
    !!textField(result, 'official_skill') || !!textField(result, 'official_asset');
}

function made(rawRef: string, path: string, source: ResolvedPathSource, resolved: boolean): ResolvedToolPath {
  return { rawRef, resolvedPath: path, basename: pathBasename(path), shortPath: shortPath(path), source, resolved };
}

/** The file a "files" call works on, resolved from its handle where the turn allows. */
export function resolveFilesToolPath(entry: ToolEntry, tools: ToolMap, which: 'path' | 'dest'): ResolvedToolPath | null {
  if ((entry.toolName ?? '').trim().toLowerCase() !== 'files') return null;
  const args = argsOf(entry);
  const result = resultOf(entry);
  if (isRedactedOfficialContent(result)) return null;
  const argument = textField(args, which);
  if (argument && !isHandle(argument)) return made(argument, argument, which === 'path' ? 'args_path' : 'args_dest', true);
  if (which === 'path') {
    const fromResult = textField(result, 'path');
    if (fromResult && !isHandle(fromResult)) return made(fromResult, fromResult, 'result_path', true);
  }
  const handle = textField(args, which === 'path' ? 'path_ref' : 'dest_ref') || (isHandle(argument) ? argument : '');
  if (!handle) return null;
  const own = handleLookup(result.path_handles, handle);
  if (own) return made(handle, own, 'result_path_handles', true);
  const upstream = /^@tool:([^:]+):/.exec(handle);
  if (upstream) {
    const earlier = tools.get(upstream[1]) ?? [...tools.values()].find((call) => call.toolCallId === upstream[1]);
    const found = earlier ? handleLookup(resultOf(earlier).path_handles, handle) : '';
    if (found) return made(handle, found, 'upstream_path_handles', true);
  }
  return made(handle, handle, 'fallback_ref', false);
}
