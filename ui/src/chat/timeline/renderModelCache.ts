// Keeps the model of the last render so that a streamed text delta costs an append to
// the last chunk instead of a walk over the whole history.
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap } from '../../render/imageSources';
import { isTextItem } from '../progress/progressModel';
import type { ProgressItem } from '../progress/types';
import { sameJson } from '../runtime/publishedState';
import { finishStreamRenderModel, walkProgressHistory, type RenderModelInput, type WalkedRenderModel } from './buildRenderModel';
import type { StreamRenderModel } from './renderModel';
import { appendTextDeltaToChunks } from './textChunks';

export interface StreamRenderModelCacheInput extends RenderModelInput {
  uiLanguage: UiLanguage;
}

/** How a model was made: the last walk as it was, the last one with new text appended, or a new walk. */
export type StreamRenderModelUpdate = 'reuse' | 'append' | 'rebuild';

export interface StreamRenderModelCache {
  (input: StreamRenderModelCacheInput): StreamRenderModel;
  /** How the last model was made; null before the first one. */
  readonly lastUpdate: StreamRenderModelUpdate | null;
}

interface Remembered {
  walked: WalkedRenderModel;
  history: ProgressItem[];
  historyLength: number;
  lastEntrySignature: string;
  uiLanguage: UiLanguage;
  assetSignature: string;
  finalTextMode: boolean;
  finalText: string;
  fallbackText: string;
}

export function progressEntrySignature(entry: ProgressItem | undefined): string {
  if (!entry) return '';
  return JSON.stringify([
    entry.type, entry.textRole, entry.toolName, entry.status, entry.toolCallId, entry.mcpServerName,
    entry.mcpOriginalName, entry.mcpRole, entry.step, entry.text, entry.timestamp, entry.skills,
    entry.question, entry.options, entry.beforeTokens, entry.afterTokens, entry.triggerTokens,
    entry.budgetTokens, entry.leftOutMessages, entry.args, entry.result, entry.artifacts,
  ]);
}

function imageAssetSignature(assets: ImageAssetMap): string {
  return JSON.stringify(
    [...assets].map(([key, a]) => [key, a.imageRef, a.previewSource?.pathOrUrl, a.mime, a.previewSource?.mime, a.latestSignedUrl]),
  );
}

const isPlainText = (entry: ProgressItem, replanned: Set<number>) =>
  isTextItem(entry) && !!entry.text && !entry.toolCallId && !(entry.step !== undefined && replanned.has(entry.step));

/** A model builder that appends only the new text entries when nothing else changed. */
export function createStreamRenderModelCache(): StreamRenderModelCache {
  let remembered: Remembered | null = null;
  let lastUpdate: StreamRenderModelUpdate | null = null;

  const appendNewText = (input: StreamRenderModelCacheInput, assetSignature: string): boolean => {
    const r = remembered;
    const history = input.progressHistory;
    if (!r || r.walked.skillOperationCount > 0) return false;
    if (r.uiLanguage !== input.uiLanguage || r.assetSignature !== assetSignature) return false;
    if (r.finalTextMode !== input.finalTextMode || (input.finalTextMode && r.finalText !== input.finalText)) return false;
    const model = r.walked.model;
    if (model.textChunks.length === 0 && r.fallbackText !== input.fallbackText) return false;
    if (history.length <= r.historyLength) return false;
    if (r.historyLength > 0 && progressEntrySignature(history[r.historyLength - 1]) !== r.lastEntrySignature) return false;
    const added = history.slice(r.historyLength);
    if (!added.every((entry) => isPlainText(entry, r.walked.replannedSteps))) return false;
    // The walk appends each text the same way, inside an open fence or table too.
    for (const entry of added) appendTextDeltaToChunks(model, entry.text ?? '', entry.step ?? 1);
    return true;
  };

  // The walk reads only the history and the image assets: the turn's end (the stored list in place
  // of the streamed one, a final text, a fallback) draws the same walk finished another way.
  const sameWalk = (input: StreamRenderModelCacheInput, assetSignature: string): boolean => {
    const r = remembered;
    const history = input.progressHistory;
    if (!r || r.uiLanguage !== input.uiLanguage || r.assetSignature !== assetSignature) return false;
    return history === r.history || (history.length === r.history.length && history.every((entry, i) => sameJson(entry, r.history[i])));
  };

  const build = (input: StreamRenderModelCacheInput): StreamRenderModel => {
    const assetSignature = imageAssetSignature(input.imageAssets);
    const history = input.progressHistory;
    let walked: WalkedRenderModel;
    if (sameWalk(input, assetSignature)) {
      walked = remembered!.walked;
      lastUpdate = 'reuse';
    } else if (appendNewText(input, assetSignature)) {
      walked = remembered!.walked;
      lastUpdate = 'append';
    } else {
      walked = walkProgressHistory(history, input.imageAssets);
      lastUpdate = 'rebuild';
    }
    remembered = {
      walked,
      history,
      historyLength: history.length,
      lastEntrySignature: progressEntrySignature(history[history.length - 1]),
      uiLanguage: input.uiLanguage,
      assetSignature,
      finalTextMode: input.finalTextMode,
      finalText: input.finalText,
      fallbackText: input.fallbackText,
    };
    return finishStreamRenderModel(walked.model, input);
  };

  return Object.defineProperty(build, 'lastUpdate', { get: () => lastUpdate }) as StreamRenderModelCache;
}
