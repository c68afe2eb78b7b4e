import type { ProgressItem } from '../progress/types';

export type ChunkState = 'active' | 'stable';

export interface TextChunk {
  id: string;
  text: string;
  step: number;
  state: ChunkState;
}

export type TimelineItem =
  | { kind: 'text'; id: string; chunkId: string }
  | { kind: 'tool'; id: string; toolCallId: string }
  | { kind: 'tool_group'; id: string; toolCallIds: string[] }
  | { kind: 'images'; id: string; key: string; sources: unknown[] }
  | { kind: 'file'; id: string; path: string }
  | { kind: 'context_compaction'; id: string; progress: ProgressItem };

export interface StreamRenderModel {
  timelineItems: TimelineItem[];
  textChunks: TextChunk[];
  toolMap: Record<string, ProgressItem>;
  nextTextChunkOrdinal: number;
}

export const FINAL_TEXT_STEP = Number.MAX_SAFE_INTEGER;

export function emptyRenderModel(): StreamRenderModel {
  return { timelineItems: [], textChunks: [], toolMap: {}, nextTextChunkOrdinal: 0 };
}

// Creates a chunk with the model's next ordinal and answers it with its timeline item;
// the caller decides where both go.
export function newChunk(
  model: StreamRenderModel,
  text: string,
  step: number,
  state: ChunkState,
): { chunk: TextChunk; item: TimelineItem } {
  const id = `text-chunk-${model.nextTextChunkOrdinal}`;
  model.nextTextChunkOrdinal += 1;
  return { chunk: { id, text, step, state }, item: { kind: 'text', id: `timeline-${id}`, chunkId: id } };
}

export function pushChunk(
  model: StreamRenderModel,
  text: string,
  step: number,
  state: ChunkState,
): TextChunk {
  const { chunk, item } = newChunk(model, text, step, state);
  model.textChunks.push(chunk);
  model.timelineItems.push(item);
  return chunk;
}
