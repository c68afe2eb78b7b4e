// The files and folders a call produced, as cards: explicit ones first, then
// every path field found in the result, ranked so the most useful come first.
import type { UiLanguage } from '../../i18n/types';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/panel';
import { isLocalFileArtifact } from '../../chat/components/OutputFileCard';
import type { ToolResultAttachment } from '../../generated/records';
import { asRecord, textField } from '../toolEntry';
import { isPathField } from './resultCleaning';

export interface FollowUpCard {
  id: string;
  sourceKey: string;
  title: string;
  kind: 'file' | 'directory';
  path: string;
  pathKey: string;
  priority: number;
}

const KEY_TITLES: Record<string, string> = {
  bundle_dir: 'searchFolder', results_ndjson: 'searchList', results_json: 'searchContent', search_trace_json: 'searchTrace',
  manifest_path: 'resultIndex', workspace_path: 'sessionFolder', download_path: 'downloadedFile', display_ref: 'resultEntry',
  recovery_entry_ref: 'recoveryEntry', file_path: 'file', path: 'filePath', path_ref_resolved: 'resolvedPath',
  dest: 'destination', dest_ref_resolved: 'resolvedDestination',
};

const FIXED_RANKS: Record<string, number> = {
  bundle_dir: 0, results_ndjson: 1, results_json: 2, search_trace_json: 3, manifest_path: 4, workspace_path: 5,
  download_path: 6, output_path: 7, file_path: 80, path: 90,
};

function lastSegment(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/');
  return parts[parts.length - 1];
}

/** A folder when the last segment is empty, "." or "..", or has no dot. */
export function isDirectoryPath(path: string): boolean {
  const last = lastSegment(path.trim());
  return last === '' || last === '.' || last === '..' || !last.includes('.');
}

/** Backslashes as slashes and no trailing slash, a root kept as it is. */
export function normalizePathKey(path: string): string {
  const slashed = path.trim().replace(/\\/g, '/');
  const trimmed = slashed.replace(/\/+$/, '');
  if (trimmed === '' || /^[A-Za-z]:$/.test(trimmed)) return slashed.replace(/\/+$/, '/') || '/';
  return trimmed;
}

export function pathCardTitle(key: string, path: string, lang: UiLanguage): string {
  const known = KEY_TITLES[key];
  if (known) return t(`panel.card.${known}`, lang);
  const lower = path.trim().toLowerCase();
  if (lower.endsWith('.ndjson')) return t('panel.card.ndjson', lang);
  if (lower.endsWith('.json')) return t('panel.card.json', lang);
  return t(isDirectoryPath(path) ? 'panel.card.folder' : 'panel.card.file', lang);
}

export function pathKeyRank(key: string): number {
  const lower = key.toLowerCase();
  if (lower in FIXED_RANKS) return FIXED_RANKS[lower];
  if (lower.startsWith('result_files_')) return 10;
  if (lower.endsWith('_path')) return 40;
  if (lower.includes('path')) return 60;
  return 70;
}

function isRedactedOfficialContent(result: Record<string, unknown>): boolean {
  if (result.raw_content_redacted !== true) return false;
  return textField(result, 'redaction_kind') === 'official_skill_source' || !!textField(result, 'official_skill') || !!textField(result, 'official_asset');
}

function isSkillFileRead(toolName: string, args: Record<string, unknown>, result: Record<string, unknown>): boolean {
  if (toolName !== 'skills') return false;
  const action = (textField(args, 'action') || textField(result, 'action')).toLowerCase();
  if (action !== 'read_resource') return false;
  const path = (textField(args, 'path') || textField(result, 'path')).replace(/\\/g, '/').replace(/^\.\//, '');
  const kind = (textField(args, 'kind') || textField(result, 'kind')).toLowerCase();
  return path === 'SKILL.md' || path.startsWith('references/') || path.startsWith('assets/') || ['reference', 'asset', 'skill_md'].includes(kind);
}

const isUncommittedWrite = (record: Record<string, unknown>) =>
  record.transactional === true && record.committed !== true && !!textField(record, 'write_id');

const SCAN_DEPTH = 64;
// One collator for the sort: far quicker than localeCompare per pair.
const collator = new Intl.Collator();

// Every path field of the result, skipping path handles and uncommitted writes.
function collectPathFields(value: unknown, out: { key: string; path: string }[], seen: Set<object>): void {
  if (!value || typeof value !== 'object' || seen.has(value) || seen.size >= SCAN_DEPTH) return;
  seen.add(value);
  if (Array.isArray(value)) {
    for (const item of value) collectPathFields(item, out, seen);
  } else {
    const record = value as Record<string, unknown>;
    if (!isUncommittedWrite(record)) {
      for (const [key, item] of Object.entries(record)) {
        if (key === 'path_handles') continue;
        if (isPathField(key, item)) out.push({ key, path: (item as string).trim() });
        else collectPathFields(item, out, seen);
      }
    }
  }
  seen.delete(value);
}

export interface FollowUpInput {
  toolName: string;
  args: unknown;
  result: unknown;
  artifacts?: ToolResultAttachment[];
  outputFilePath: string | null;
  lang: UiLanguage;
}

/** The cards of "Follow-up access": explicit ones in their order, then found ones by rank, title and path. */
export function buildFollowUpCards(input: FollowUpInput): FollowUpCard[] {
  const { lang } = input;
  const result = asRecord(input.result);
  const args = asRecord(input.args);
  const explicit: FollowUpCard[] = [];
  const taken = new Set<string>();
  const addExplicit = (sourceKey: string, path: string, title?: string) => {
    const pathKey = normalizePathKey(path);
    if (taken.has(pathKey)) return;
    taken.add(pathKey);
    explicit.push({
      id: `explicit:${explicit.length}:${pathKey}`, sourceKey, title: title || pathCardTitle(sourceKey, path, lang),
      kind: isDirectoryPath(path) ? 'directory' : 'file', path: path.trim(), pathKey, priority: -1,
    });
  };
  if (input.outputFilePath && isPathField('output_path', input.outputFilePath)) addExplicit('output_path', input.outputFilePath);
  for (const artifact of input.artifacts ?? []) {
    if (isLocalFileArtifact(artifact)) addExplicit('artifact', artifact.pathOrUrl!, artifact.label);
  }
  for (const key of ['display_ref', 'recovery_entry_ref']) {
    if (isPathField(key, result[key])) addExplicit(key, result[key] as string);
  }
  if (Array.isArray(result.output_paths)) {
    for (const item of result.output_paths) if (isPathField('output_paths', item)) addExplicit('output_paths', item as string);
  }

  const found = new Map<string, FollowUpCard>();
  if (!isRedactedOfficialContent(result) && !isSkillFileRead(input.toolName, args, result)) {
    const fields: { key: string; path: string }[] = [];
    collectPathFields(input.result, fields, new Set());
    for (const { key, path } of fields) {
      const pathKey = normalizePathKey(path);
      if (taken.has(pathKey)) continue;
      const priority = pathKeyRank(key);
      const known = found.get(pathKey);
      if (known && known.priority <= priority) continue;
      found.set(pathKey, {
        id: `found:${pathKey}`, sourceKey: key, title: pathCardTitle(key, path, lang),
        kind: isDirectoryPath(path) ? 'directory' : 'file', path, pathKey, priority,
      });
    }
  }
  const ranked = [...found.values()].sort(
    (a, b) => a.priority - b.priority || collator.compare(a.title, b.title) || collator.compare(a.path, b.path),
  );
  return [...explicit, ...ranked];
}
