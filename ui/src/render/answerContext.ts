// What an answer's drawing reads of its unprepared text: its source entries and the folders it
// names. A growing answer is read part by part (its blocks, or a streaming turn's chunks, cut at
// line ends): the parts before the last are read once and their result kept, so that a streamed
// piece costs what its part holds, not what the answer holds so far.
import { localBaseRefsOfBlock } from './localPaths';
import { sourceEntriesOfBlock, type EntryList, type SourceEntry } from './sourceMarkers';

export interface ContextReading {
  /** As `parseSourceEntries` of the joined parts gives them. */
  entries: Map<string, SourceEntry>;
  /** As `collectStreamingLocalBaseRefs` of the parts gives them. */
  baseRefs: string[];
}

/** What was read of the parts before the last, kept for the next call. */
export interface KeptContext {
  parts: string[];
  /** First entry of each id from sources-list lines, then from marker lines, in their order. */
  listed: Map<string, SourceEntry>;
  marked: Map<string, SourceEntry>;
  baseRefs: string[];
  /** The entries of the kept parts alone, made once they are asked for. */
  merged: Map<string, SourceEntry> | null;
}

export function newKeptContext(): KeptContext {
  return { parts: [], listed: new Map(), marked: new Map(), baseRefs: [], merged: null };
}

const addFirst = (into: Map<string, SourceEntry>, list: EntryList) => {
  for (const [id, entry] of list) if (!into.has(id)) into.set(id, entry);
};

function keepParts(kept: KeptContext, parts: readonly string[]): void {
  const same = kept.parts.length < parts.length && kept.parts.every((part, i) => part === parts[i]);
  if (!same) Object.assign(kept, newKeptContext());
  for (let i = kept.parts.length; i < parts.length - 1; i += 1) {
    const { listed, marked } = sourceEntriesOfBlock(parts[i]);
    if (listed.length > 0 || marked.length > 0) {
      addFirst(kept.listed, listed);
      addFirst(kept.marked, marked);
      kept.merged = null;
    }
    for (const ref of localBaseRefsOfBlock(parts[i])) if (!kept.baseRefs.includes(ref)) kept.baseRefs.push(ref);
    kept.parts.push(parts[i]);
  }
}

/**
 * The reading of `parts`, which `kept` follows from call to call: when its parts before the last start
 * this call's parts, only what follows them is read; another answer or an earlier part changed starts
 * it afresh. A call that adds nothing to the kept reading answers its entries and folders as they were.
 */
export function readAnswerContext(kept: KeptContext, parts: readonly string[]): ContextReading {
  if (parts.length === 0) {
    Object.assign(kept, newKeptContext());
    return { entries: new Map(), baseRefs: [] };
  }
  keepParts(kept, parts);
  const last = parts[parts.length - 1];
  const tail = sourceEntriesOfBlock(last);
  let entries: Map<string, SourceEntry>;
  if (tail.listed.length === 0 && tail.marked.length === 0) {
    entries = kept.merged ??= mergeKept(kept, tail.listed, tail.marked);
  } else {
    entries = mergeKept(kept, tail.listed, tail.marked);
  }
  const tailRefs = localBaseRefsOfBlock(last).filter((ref) => !kept.baseRefs.includes(ref));
  return { entries, baseRefs: tailRefs.length === 0 ? kept.baseRefs : [...kept.baseRefs, ...tailRefs] };
}

// Sources-list lines name an id before any marker line does, whichever part each stands in.
function mergeKept(kept: KeptContext, listed: EntryList, marked: EntryList): Map<string, SourceEntry> {
  const entries = new Map(kept.listed);
  addFirst(entries, listed);
  for (const [id, entry] of kept.marked) if (!entries.has(id)) entries.set(id, entry);
  addFirst(entries, marked);
  return entries;
}

const ENTRY_FIELDS = ['id', 'raw', 'title', 'url', 'locator', 'sourceType', 'sourceId', 'fromList'] as const;

/** Whether two readings hold the same entries, field by field, in the same order. */
export function sameEntries(a: Map<string, SourceEntry>, b: Map<string, SourceEntry>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  const others = [...b.values()];
  let i = 0;
  for (const entry of a.values()) {
    const other = others[i++];
    if (entry !== other && ENTRY_FIELDS.some((field) => entry[field] !== other[field])) return false;
  }
  return true;
}
