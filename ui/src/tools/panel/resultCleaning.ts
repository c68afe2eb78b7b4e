// The result as the structured view shows it: handles and local paths are left
// to the file cards, and what is left empty by that goes too.
import { isLocalPathReference } from '../../render/imageSources';

const PATH_KEYS = new Set([
  'bundle_dir', 'results_ndjson', 'results_json', 'search_trace_json', 'manifest_path', 'workspace_path', 'download_path',
  'display_ref', 'recovery_entry_ref', 'file_path', 'path', 'path_ref_resolved', 'dest', 'dest_ref_resolved',
]);
const PATH_KEY_PARTS = ['path', 'dir', 'folder', 'file', 'bundle', 'result_json', 'results_json', 'result_ndjson', 'results_ndjson', 'trace'];

// Keys repeat across the rows of a large result: each is judged once.
const pathKeys = new Map<string, boolean>();

function isPathKey(key: string): boolean {
  let known = pathKeys.get(key);
  if (known === undefined) {
    const lower = key.toLowerCase();
    known = PATH_KEYS.has(key) || PATH_KEY_PARTS.some((part) => lower.includes(part));
    if (pathKeys.size < 10_000) pathKeys.set(key, known);
  }
  return known;
}

/** Whether a field names a local file or folder by its key and value. */
export function isPathField(key: string, value: unknown): boolean {
  return typeof value === 'string' && isPathKey(key) && isLocalPathReference(value);
}

const isEmptyContainer = (value: unknown) =>
  Array.isArray(value) ? value.length === 0 : !!value && typeof value === 'object' && Object.keys(value).length === 0;

// Deeper than this the value is shown as it is: the view folds it anyway.
const CLEAN_DEPTH = 64;
const CYCLE = Symbol('cycle');

function clean(value: unknown, dropPathRefs: boolean, ancestors: Set<object>): unknown {
  if (!value || typeof value !== 'object') return value;
  if (ancestors.has(value)) return CYCLE;
  if (ancestors.size >= CLEAN_DEPTH) return value;
  ancestors.add(value);
  let out: unknown;
  if (Array.isArray(value)) {
    const items = value.map((item) => clean(item, dropPathRefs, ancestors));
    out = items.filter((item, index) => item !== CYCLE && !(isEmptyContainer(item) && !isEmptyContainer(value[index])));
  } else {
    const record: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
      if (key === 'path_handles' || isPathField(key, item) || (dropPathRefs && key.endsWith('path_ref'))) continue;
      const cleaned = clean(item, dropPathRefs, ancestors);
      if (cleaned === CYCLE || isEmptyContainer(cleaned)) continue;
      record[key] = cleaned;
    }
    out = record;
  }
  ancestors.delete(value);
  return out;
}

/** The result without `path_handles`, path fields and the containers they leave empty. */
export function cleanResultForDisplay(result: unknown, skillsResourceRead = false): unknown {
  const cleaned = clean(result, skillsResourceRead, new Set());
  return cleaned === CYCLE ? null : cleaned;
}

/** Whether there is anything to show: a non-blank text, a number or boolean, a non-empty array or object. */
export function hasDetailValue(value: unknown): boolean {
  if (typeof value === 'string') return value.trim() !== '';
  if (typeof value === 'number' || typeof value === 'boolean') return true;
  if (Array.isArray(value)) return value.length > 0;
  return !!value && typeof value === 'object' && Object.keys(value).length > 0;
}
