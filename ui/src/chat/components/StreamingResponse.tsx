import { hasVisibleText } from '../../text/blank';
import { memo, useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { t } from '../../i18n/catalogue';
import '../../i18n/entries/conversation';
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap, ImageSource } from '../../render/imageSources';
import { prepareAssistantBlocks, prepareAssistantText } from '../../render/prepareText';
import { isShareableHtmlPath, shareTitleFromPath } from '../../sharing/sharePaths';
import { listAnswerSources } from '../../render/sourceMarkers';
import { streamingTextImageSources } from '../../render/toolImages';
import { buildToolFailureTitle, describeToolFailure } from '../../tools/failure';
import { buildToolGroupSummary, formatCompactionTooltip } from '../../tools/groupSummary';
import { buildToolStepSummary } from '../../tools/stepSummary';
import type { ToolMap } from '../../tools/toolEntry';
import { getToolDisplayInfo } from '../../tools/toolIdentity';
import type { ProgressItem } from '../progress/types';
import {
  resolveTextDisplay, segmentTimeline, statusClass, stepStatus, toolGroupKey, type ToolActivityBlock,
} from '../timeline/buildRenderModel';
import type { TimelineItem } from '../timeline/renderModel';
import { createStreamRenderModelCache } from '../timeline/renderModelCache';
import { LazyAssistantMarkdown } from './LazyAssistantMarkdown';
import type { ShareFileRequest } from './OutputFileCard';
import { ImageGallery } from './ImageGallery';
import { useLocalFiles } from './localFiles';
import { SourceCardsList } from './SourceCardsList';
import { StatusIcon, ToolIconBadge, type StatusGlyph } from './toolIcons';
import { activeElapsedMs, formatElapsed } from './turnLabels';

export interface RuntimeTiming {
  startedAt?: number | null;
  waitingDurationMs?: number;
  waitingStartedAt?: number | null;
}

export interface StreamingResponseProps {
  progressHistory: ProgressItem[];
  isStreaming: boolean;
  uiLanguage: UiLanguage;
  sessionId?: string | null;
  sessionWorkspacePath?: string | null;
  localBaseDirs?: string[];
  imageAssets: ImageAssetMap;
  requestId?: string;
  activeRuntimeTiming?: RuntimeTiming | null;
  fallbackText?: string;
  finalText?: string;
  onToolClick?: (entry: ProgressItem) => void;
  onSourceClick?: (sourceId: string, contextText: string, requestId?: string) => void;
  /** Given while the region has a file-share service: the answer's web pages offer "Share". */
  onShareFile?: (request: ShareFileRequest) => void;
  /** The clock of the thinking timer. */
  now?: () => number;
}

interface LineProps {
  entry: ProgressItem;
  tools: ToolMap;
  uiLanguage: UiLanguage;
  onToolClick?: (entry: ProgressItem) => void;
}

/** One tool call: status, icon and its summary, or its failure title and detail. */
export function ToolStepLine({ entry, tools, uiLanguage, onToolClick }: LineProps) {
  const info = getToolDisplayInfo(entry, uiLanguage);
  const status = stepStatus(entry);
  const failure = status === 'failed' ? describeToolFailure(entry, uiLanguage, tools) : null;
  const guidance = failure?.kind === 'guidance';
  const glyph: StatusGlyph = status === 'failed' ? (guidance ? 'hint' : 'failed') : status;
  const summary = status === 'failed' ? null : buildToolStepSummary(entry, uiLanguage, tools);
  const title = buildToolFailureTitle(entry, uiLanguage);
  return (
    <div
      className={`tool-step-line tool-step-${status}${guidance ? ' tool-step-guidance' : ''}`}
      data-tool-call-id={entry.toolCallId}
      {...(onToolClick && {
        role: 'button',
        tabIndex: 0,
        onClick: () => onToolClick(entry),
        onKeyDown: (event: KeyboardEvent) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          onToolClick(entry);
        },
      })}
    >
      <StatusIcon status={glyph} uiLanguage={uiLanguage} />
      <ToolIconBadge icon={info.icon} tone={info.colorClass} title={info.aliasLabel} />
      <div className="tool-step-content">
        {summary ? (
          <>
            <span className="tool-step-headline">{summary.headline}</span>
            {summary.chips.map((chip, i) => (
              <span key={i} className="pill" title={chip.title}>
                {chip.text}
              </span>
            ))}
            {summary.nextStep && <div className="tool-step-next">{summary.nextStep.text}</div>}
          </>
        ) : (
          <>
            <span className="tool-step-headline">{t(guidance ? 'chat.step.hint' : 'chat.step.failed', uiLanguage, { title })}</span>
            {failure && <div className="tool-step-detail">({failure.message})</div>}
          </>
        )}
      </div>
    </div>
  );
}

function ToolGroupCard({ ids, model, tools, uiLanguage, onToolClick }: { ids: string[]; model: Record<string, ProgressItem>; tools: ToolMap; uiLanguage: UiLanguage; onToolClick?: (e: ProgressItem) => void }) {
  const [open, setOpen] = useState(false);
  const entries = ids.map((id) => model[id]).filter(Boolean);
  const kind = toolGroupKey(entries[0])?.kind ?? 'other';
  const summary = buildToolGroupSummary(entries, kind, uiLanguage, tools);
  return (
    <div className="tool-group-card">
      <button type="button" className="tool-group-row" aria-expanded={open} onClick={() => setOpen(!open)}>
        <StatusIcon status="completed" uiLanguage={uiLanguage} />
        <ToolIconBadge icon={summary.icon} />
        <span className="tool-step-headline">{summary.headline}</span>
        {summary.chips.map((chip, i) => (
          <span key={i} className="pill">
            {chip}
          </span>
        ))}
        <span className="expand-arrow">{open ? '▾' : '▸'}</span>
      </button>
      {open && entries.map((e) => <ToolStepLine key={e.toolCallId} entry={e} tools={tools} uiLanguage={uiLanguage} onToolClick={onToolClick} />)}
    </div>
  );
}

function ToolActivityBlockView(props: { block: ToolActivityBlock; model: Record<string, ProgressItem>; tools: ToolMap; uiLanguage: UiLanguage; onToolClick?: (e: ProgressItem) => void }) {
  const { block, uiLanguage } = props;
  const [open, setOpen] = useState(false);
  const latest = block.stats.latestStatus;
  const total = block.stats.total;
  const header =
    latest === 'running'
      ? t('chat.block.running', uiLanguage, { total })
      : total === 1 ? t('chat.block.doneOne', uiLanguage) : t('chat.block.done', uiLanguage, { total });
  return (
    <div className={`tool-activity tool-activity-${latest}`} data-block-id={block.id}>
      <button type="button" className="tool-activity-header" aria-expanded={open} onClick={() => setOpen(!open)}>
        <StatusIcon status={latest} uiLanguage={uiLanguage} />
        <span>{header}</span>
        <span className="expand-arrow">{open ? '▾' : '▸'}</span>
      </button>
      {open &&
        block.items.map((item) =>
          item.kind === 'tool' ? (
            props.model[item.toolCallId] && (
              <ToolStepLine key={item.id} entry={props.model[item.toolCallId]} tools={props.tools} uiLanguage={uiLanguage} onToolClick={props.onToolClick} />
            )
          ) : item.kind === 'tool_group' ? (
            <ToolGroupCard key={item.id} ids={item.toolCallIds} model={props.model} tools={props.tools} uiLanguage={uiLanguage} onToolClick={props.onToolClick} />
          ) : null,
        )}
    </div>
  );
}

/** How many earlier messages the request left out or shortened to fit the model's window, or that the context was compacted. */
export function compactionLabel(entry: ProgressItem, uiLanguage: UiLanguage): string {
  const count = entry.leftOutMessages ?? 0;
  return count > 0 ? t('chat.contextLeftOut', uiLanguage, { count }) : t('chat.compacted', uiLanguage);
}

function CompactionDivider({ entry, uiLanguage }: { entry: ProgressItem; uiLanguage: UiLanguage }) {
  const tooltip = formatCompactionTooltip(
    { estimatedTokensBefore: entry.beforeTokens, estimatedTokensAfter: entry.afterTokens, triggerTokens: entry.triggerTokens, budgetTokens: entry.budgetTokens },
    uiLanguage,
  );
  return (
    <div className="compaction-divider" title={tooltip}>
      <span>{compactionLabel(entry, uiLanguage)}</span>
      {(entry.step ?? 0) > 0 && <span>{t('chat.step', uiLanguage, { n: entry.step ?? 0 })}</span>}
    </div>
  );
}

type PathContext = Parameters<ReturnType<typeof useLocalFiles>['open']>[1];

/** A file the turn produced: a click opens it; a web page of the session offers "Share" beside it. */
function FileChip({ path, context, uiLanguage, onShareFile }: {
  path: string; context: PathContext; uiLanguage: UiLanguage; onShareFile?: (request: ShareFileRequest) => void;
}) {
  const files = useLocalFiles();
  const name = path.split('/').pop() || path;
  const ext = name.includes('.') ? name.split('.').pop()!.toUpperCase() : '';
  const open = () => files.open(path, context);
  const sessionId = context?.sessionId;
  const share = onShareFile && sessionId && isShareableHtmlPath(path)
    ? () => onShareFile({
      sessionId, filePath: path, workspacePath: context.localBaseDir, localBaseDirs: context.localBaseDirs, defaultTitle: shareTitleFromPath(path),
    })
    : null;
  return (
    <span className="file-chip-row">
      <button type="button" className="file-chip" title={path} onClick={() => void open()}>
        <span>{name}</span>
        {ext && <span className="file-chip-ext">{ext}</span>}
        <span aria-hidden>↗</span>
      </button>
      {share && (
        <button type="button" className="file-chip-share" aria-label={t('chat.file.shareLabel', uiLanguage)} onClick={share}>
          {t('chat.file.share', uiLanguage)}
        </button>
      )}
    </span>
  );
}

function useTicker(enabled: boolean): void {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, [enabled]);
}

function ThinkingRow({ timing, uiLanguage, now }: { timing?: RuntimeTiming | null; uiLanguage: UiLanguage; now: () => number }) {
  const elapsed = timing ? activeElapsedMs(timing, now()) : null;
  useTicker(elapsed !== null);
  return (
    <div className="thinking-row">
      <StatusIcon status="running" uiLanguage={uiLanguage} />
      <span>{elapsed === null ? t('chat.thinking', uiLanguage) : t('chat.thinkingFor', uiLanguage, { duration: formatElapsed(elapsed) })}</span>
    </div>
  );
}

const gapClass = (prev: TimelineItem | undefined, item: TimelineItem) => {
  if (!prev) return '';
  const isTool = (i: TimelineItem) => i.kind === 'tool' || i.kind === 'tool_group';
  if ((isTool(prev) && (isTool(item) || item.kind === 'file')) || (prev.kind === 'file' && isTool(item))) return '';
  return prev.kind === 'text' && isTool(item) ? 'gap-small' : 'gap-regular';
};

/** A turn as the user sees it: text blocks, tool activity, images and files, then the answer's sources. */
export const StreamingResponse = memo(function StreamingResponse(props: StreamingResponseProps) {
  const { uiLanguage, isStreaming, imageAssets } = props;
  const now = props.now ?? Date.now;
  const finalText = props.finalText ?? '';
  const fallbackText = props.fallbackText ?? '';
  const finalTextMode = !isStreaming && hasVisibleText(finalText);
  const { progressHistory } = props;
  const [buildModel] = useState(createStreamRenderModelCache);
  const model = useMemo(
    () =>
      buildModel({
        progressHistory,
        fallbackText,
        finalText,
        finalTextMode,
        imageAssets,
        groupTools: !isStreaming,
        streaming: isStreaming,
        uiLanguage,
      }),
    [buildModel, progressHistory, fallbackText, finalText, finalTextMode, imageAssets, isStreaming, uiLanguage],
  );
  const tools: ToolMap = useMemo(() => new Map(Object.entries(model.toolMap)), [model]);
  const display = useMemo(() => resolveTextDisplay(model), [model]);
  // While the turn streams, its sources are read chunk by chunk (the message's content, its fallback,
  // holds the same text): the whole turn text is joined once it has ended.
  const streamedParts = useMemo(
    () => (isStreaming ? (model.textChunks.length > 0 ? model.textChunks.map((c) => c.text) : [fallbackText]) : null),
    [isStreaming, model, fallbackText],
  );
  const turnText = useMemo(() => {
    if (isStreaming) return '';
    const joined = model.textChunks.map((c) => c.text).join('\n\n');
    const parts = [finalTextMode ? finalText : '', joined, fallbackText].map((p) => p.trim()).filter(Boolean);
    return [...new Set(parts)].join('\n\n');
  }, [isStreaming, model, finalTextMode, finalText, fallbackText]);
  const sources = useMemo(() => (isStreaming ? [] : listAnswerSources(turnText, uiLanguage)), [isStreaming, turnText, uiLanguage]);
  const visibleSources = sources.filter((s) => !s.isIntermediate);
  const hiddenIds = useMemo(() => sources.filter((s) => s.isIntermediate).map((s) => s.id), [sources]);
  const pathContext = { sessionId: props.sessionId, localBaseDir: props.sessionWorkspacePath, localBaseDirs: props.localBaseDirs, imageAssetMap: imageAssets };
  const toolsAllSettled =
    Object.keys(model.toolMap).length > 0 &&
    Object.values(model.toolMap).every((e) => ['completed', 'failed'].includes(statusClass(e.status))) &&
    model.textChunks.length === 0;
  const segments = segmentTimeline(model.timelineItems, model.toolMap);
  // The item drawn just before, for the spacing between items.
  let prevItem: TimelineItem | undefined;

  const renderItem = (item: TimelineItem) => {
    const prev = prevItem;
    prevItem = item;
    const gap = gapClass(prev, item);
    switch (item.kind) {
      case 'text': {
        if (display.hiddenItemIds.has(item.id)) return null;
        const shown = display.displayByItemId.get(item.id);
        if (!shown) return null;
        const active = shown.state === 'active';
        const content = (isStreaming ? prepareAssistantBlocks : prepareAssistantText)(shown.text, {
          variant: isStreaming ? 'streaming' : 'message',
          hideAppendixSections: isStreaming,
          showSourceCards: visibleSources.length > 0,
          hiddenIntermediateIds: hiddenIds,
          imageAssetMap: imageAssets,
        });
        const streamImages: ImageSource[] = isStreaming ? streamingTextImageSources(shown.text, 'assistant_stream_text', imageAssets) : [];
        return (
          <div key={item.id} className={gap}>
            <LazyAssistantMarkdown
              content={content}
              variant={isStreaming ? 'streaming' : 'message'}
              uiLanguage={uiLanguage}
              sessionId={props.sessionId}
              requestId={props.requestId}
              sourceReferenceContext={active ? (streamedParts ?? turnText) : shown.text}
              onSourceClick={props.onSourceClick}
              imageAssetMap={imageAssets}
              imageDisplayMode={isStreaming ? 'thumbnail' : 'inline'}
              localBaseDir={props.sessionWorkspacePath}
              localBaseDirs={props.localBaseDirs}
              enableEcharts={!active}
              enableMermaid={!active}
              enableSmiles={!active}
              enableMsa={!active}
            />
            {streamImages.length > 0 && <ImageGallery sources={streamImages} uiLanguage={uiLanguage} compact context={pathContext} />}
          </div>
        );
      }
      case 'images':
        return (
          <div key={item.id} className={gap}>
            <ImageGallery sources={item.sources as ImageSource[]} uiLanguage={uiLanguage} compact context={pathContext} />
          </div>
        );
      case 'file':
        return (
          <div key={item.id} className={gap}>
            <FileChip path={item.path} context={pathContext} uiLanguage={uiLanguage} onShareFile={props.onShareFile} />
          </div>
        );
      case 'context_compaction':
        return (
          <div key={item.id} className={gap}>
            <CompactionDivider entry={item.progress} uiLanguage={uiLanguage} />
          </div>
        );
      default:
        return null;
    }
  };

  return (
    <div className="streaming-response" data-streaming={isStreaming || undefined}>
      {isStreaming && model.timelineItems.length === 0 && <ThinkingRow timing={props.activeRuntimeTiming} uiLanguage={uiLanguage} now={now} />}
      {segments.map((segment) => {
        if (segment.kind === 'item') return renderItem(segment.item);
        const prev = prevItem;
        prevItem = segment.block.items[segment.block.items.length - 1];
        return (
          <div key={segment.block.id} className={gapClass(prev, segment.block.items[0])}>
            <ToolActivityBlockView block={segment.block} model={model.toolMap} tools={tools} uiLanguage={uiLanguage} onToolClick={props.onToolClick} />
          </div>
        );
      })}
      {isStreaming && toolsAllSettled && <ThinkingRow uiLanguage={uiLanguage} now={now} />}
      {!isStreaming && visibleSources.length > 0 && (
        <SourceCardsList sources={visibleSources} contextText={turnText} uiLanguage={uiLanguage} requestId={props.requestId} onSourceClick={props.onSourceClick} />
      )}
    </div>
  );
});
