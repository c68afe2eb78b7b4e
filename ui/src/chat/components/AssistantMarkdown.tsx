import 'katex/dist/katex.min.css';
import './assistantMarkdown.css';
import { createContext, memo, startTransition, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import { openExternalUrl } from '../../frame/shell';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap } from '../../render/imageSources';
import { answerBlocks, type AnswerBlock } from '../../render/answerBlocks';
import { inlineCodeLocalPath, type LocalPathContext } from '../../render/localPaths';
import { newKeptContext, readAnswerContext, sameEntries } from '../../render/answerContext';
import { classifyMarkdownLink, isBareSourceMarker, nodeText } from '../../render/markdownLinks';
import { markdownBlocks } from '../../render/markdownBlocks';
import { liveMarkdownOptions } from '../../render/markdownPipeline';
import type { SourceEntry } from '../../render/sourceMarkers';
import { registryOfEntries, type SourceReferenceRegistry } from '../../render/sourceRegistry';
import type { DisplayVariant } from '../../render/prepareText';
import { LocalPathButton } from './LocalPathButton';
import { MarkdownImage } from './MarkdownImage';
import { ScrollableBlock } from './ScrollableBlock';
import { detectRichBlock, preformattedBlockOf, type RichBlockSwitches } from '../../render/richBlocks';
import { RichBlock } from './rich/RichBlock';
import { useUnclosedFenceWarnings } from './rich/useUnclosedFenceWarnings';

export interface AssistantMarkdownProps {
  /** Already prepared text, whole or as its blocks (`markdownBlocks` of it, as a streaming answer's preparation gives them). */
  content: string | readonly string[];
  variant: DisplayVariant;
  uiLanguage: UiLanguage;
  sessionId?: string | null;
  requestId?: string;
  /**
   * The unprepared answer, used to recognise its sources: one text, or its parts cut at line ends
   * (a streaming turn's chunks), read part by part and joined with blank lines for a clicked source.
   */
  sourceReferenceContext: string | readonly string[];
  onSourceClick?: (sourceId: string, contextText: string, requestId?: string) => void;
  imageAssetMap?: ImageAssetMap;
  imageDisplayMode?: 'inline' | 'thumbnail';
  localBaseDir?: string | null;
  localBaseDirs?: string[];
  /**
   * Fenced charts, diagrams, molecules and alignments are drawn unless turned off; while an answer
   * streams, these hold for its growing last block, and its finished blocks draw them.
   */
  enableEcharts?: boolean;
  enableMermaid?: boolean;
  enableSmiles?: boolean;
  enableMsa?: boolean;
  /**
   * A document shown in a preview window rather than an answer: its links are
   * plain links whose clicks this decides, and no text becomes a local file button.
   */
  documentLinks?: DocumentLinks;
}

export interface DocumentLinks {
  /** The address a click opens, or null to keep the page's default behaviour. */
  target(href: string): string | null;
  open(url: string): void;
}

type MarkdownOptions = ReturnType<typeof liveMarkdownOptions>;

const ALL_ON: RichBlockSwitches = { echarts: true, mermaid: true, smiles: true, msa: true };

/**
 * What the block being drawn tells its renderers: the lines of the answer before it (its parse
 * numbers lines from the block's start) and which fences it draws as charts, diagrams and the like.
 */
const BlockPlace = createContext<{ lineOffset: number; switches: RichBlockSwitches }>({ lineOffset: 0, switches: ALL_ON });

interface BlockDrawing {
  content: string;
  lineOffset: number;
  switches: RichBlockSwitches;
  /** What of the renderers' settings the drawing read (see `drawingReads`). */
  reads: string;
  options: MarkdownOptions;
  components: Components;
  /** What `reads` was made of. */
  made: { reads: AnswerBlock['reads']; imageMode: string; version: number };
}

// The switches count only where they matter, through `reads`.
const sameDrawing = (a: BlockDrawing, b: BlockDrawing) =>
  a.content === b.content && a.lineOffset === b.lineOffset && a.reads === b.reads && a.options === b.options && a.components === b.components;

/** One parse and render; a block whose text, passes, renderers and what it reads of them stay the same is not drawn again. */
// Each block of text reads in the direction of its own first strong letter: an Arabic or Hebrew
// paragraph right to left, its runs in order and its full stop at its end, beside English ones.
const DIRECTED_TAGS = ['p', 'li', 'ul', 'ol', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'td', 'th'] as const;
const DIRECTED_BLOCKS: Components = Object.fromEntries(
  DIRECTED_TAGS.map((Tag) => [Tag, function Directed({ node: _node, ...rest }: { node?: unknown } & Record<string, unknown>) {
    return <Tag dir="auto" {...rest} />;
  }]),
);

const MarkdownBlock = memo(function MarkdownBlock({ content, lineOffset, switches, options, components }: BlockDrawing) {
  const place = useMemo(() => ({ lineOffset, switches }), [lineOffset, switches]);
  return (
    <BlockPlace.Provider value={place}>
      <Markdown {...options} components={components}>
        {content}
      </Markdown>
    </BlockPlace.Provider>
  );
}, sameDrawing);

// About this much Markdown is parsed and drawn in one task (a few milliseconds); more waits for the next.
const DRAW_BUDGET_CHARS = 700;

/**
 * The drawings to show: blocks that changed or are new are drawn in order, about `DRAW_BUDGET_CHARS`
 * of them a task (at least one); a changed block keeps its last drawing and a new one is not shown
 * until its turn, a task later, so that an answer that streams in fast, ends, or meets renderers
 * that change never holds the page for long. With `holdChanged` every block waits for that turn.
 */
function usePacedBlocks(wanted: BlockDrawing[], holdChanged: boolean): { shown: BlockDrawing[]; pending: boolean } {
  const drawn = useRef<BlockDrawing[]>([]);
  const [, setTurn] = useState(0);
  const previous = drawn.current;
  const shown: BlockDrawing[] = [];
  // Held: this render draws nothing new, the first turn does.
  let spent = holdChanged && previous.length > 0 ? Infinity : 0;
  let pending = false;
  for (let i = 0; i < wanted.length; ++i) {
    const before = previous[i];
    const drawing = wanted[i];
    if (before && sameDrawing(before, drawing)) {
      shown.push(drawing);
    } else if (spent === 0 || spent + drawing.content.length <= DRAW_BUDGET_CHARS) {
      shown.push(drawing);
      spent += Math.max(1, drawing.content.length);
    } else {
      pending = true;
      // The blocks after a new one are new too: the answer shows up to where it is drawn.
      if (!before) break;
      shown.push(before);
    }
  }
  useLayoutEffect(() => {
    drawn.current = shown;
  });
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => startTransition(() => setTurn((n) => n + 1)), 0);
    return () => clearTimeout(timer);
  });
  return { shown, pending };
}

/** The same list as last time while its entries are (a growing answer seldom names a new folder). */
function useStableList(list: string[]): string[] {
  const kept = useRef(list);
  if (kept.current.length !== list.length || kept.current.some((entry, i) => entry !== list[i])) kept.current = list;
  return kept.current;
}

/**
 * What the drawing reads of the unprepared answer, read part by part: its source registry, with a
 * number that changes when it does, and the folders it names.
 */
function useAnswerContext(context: string | readonly string[]): { registry: SourceReferenceRegistry; version: number; baseRefs: string[] } {
  const [kept] = useState(newKeptContext);
  const last = useRef({ entries: new Map() as Map<string, SourceEntry>, registry: new Map() as SourceReferenceRegistry, version: 0 });
  const reading = readAnswerContext(kept, typeof context === 'string' ? markdownBlocks(context) : context);
  if (!sameEntries(reading.entries, last.current.entries)) {
    last.current = { entries: reading.entries, registry: registryOfEntries(reading.entries), version: last.current.version + 1 };
  }
  return { registry: last.current.registry, version: last.current.version, baseRefs: reading.baseRefs };
}

/**
 * An assistant answer rendered from Markdown, block by block: a block is parsed and drawn once and
 * again only when its text or what it reads of the renderers changes, so that a streaming answer
 * draws only its growing last block, and an answer that ends only the blocks that draw differently
 * once it has (charts and diagrams, inline images, source references).
 */
export const AssistantMarkdown = memo(function AssistantMarkdown(props: AssistantMarkdownProps) {
  const { sourceReferenceContext, onSourceClick, requestId } = props;
  const streaming = props.variant === 'streaming';
  // Read when a source is clicked, so the renderers keep their identity while an answer streams in.
  const referenceContext = useRef(sourceReferenceContext);
  referenceContext.current = sourceReferenceContext;
  const answerContext = useAnswerContext(sourceReferenceContext);
  const registryRef = useRef(answerContext.registry);
  registryRef.current = answerContext.registry;
  const options = useMemo(() => liveMarkdownOptions(() => registryRef.current), []);
  const localBaseRefs = useStableList(answerContext.baseRefs);
  const pathContext: LocalPathContext = useMemo(
    () => ({
      sessionId: props.sessionId,
      localBaseDir: props.localBaseDir,
      localBaseDirs: props.localBaseDirs,
      localBaseRefs,
      imageAssetMap: props.imageAssetMap,
    }),
    [props.sessionId, props.localBaseDir, props.localBaseDirs, localBaseRefs, props.imageAssetMap],
  );
  const imageMode = props.imageDisplayMode ?? 'inline';
  const { uiLanguage, content, sessionId } = props;
  // Read by the block renderers at render time, so the renderers keep their identity while an answer
  // streams in and when it ends (a new identity would draw every block again); a block that reads
  // them is drawn again when they change (see `drawingReads`).
  const contentRef = useRef(content);
  contentRef.current = content;
  const switches = useMemo(
    () => ({ echarts: props.enableEcharts ?? true, mermaid: props.enableMermaid ?? true, smiles: props.enableSmiles ?? true, msa: props.enableMsa ?? true }),
    [props.enableEcharts, props.enableMermaid, props.enableSmiles, props.enableMsa],
  );
  const imageModeRef = useRef(imageMode);
  imageModeRef.current = imageMode;
  // Joined only where the fences are looked at: a streaming answer's growing part draws none.
  useUnclosedFenceWarnings(switches.echarts || switches.mermaid ? textOfContent(content) : '', switches, sessionId);
  const documentLinks = props.documentLinks;
  const components: Components = useMemo(
    () => ({
      ...DIRECTED_BLOCKS,
      a({ node, href = '', children }) {
        if (documentLinks) {
          const click = (event: MouseEvent) => {
            const url = documentLinks.target(href);
            if (url === null) return;
            event.preventDefault();
            documentLinks.open(url);
          };
          return (
            <a href={href} onClick={click}>
              {children}
            </a>
          );
        }
        const target = classifyMarkdownLink(href, nodeText(node), pathContext);
        switch (target.kind) {
          case 'source': {
            const bare = isBareSourceMarker(nodeText(node), target.id);
            return (
              <button
                type="button"
                className={bare ? 'source-marker source-marker-badge' : 'source-marker source-marker-inline'}
                title={t('render.openSource', uiLanguage, { id: target.id })}
                onClick={() => onSourceClick?.(target.id, joinedContext(referenceContext.current), requestId)}
              >
                {children}
              </button>
            );
          }
          case 'local':
            return (
              <LocalPathButton path={target.path} context={pathContext} uiLanguage={uiLanguage}>
                {children}
              </LocalPathButton>
            );
          case 'external': {
            const click = (event: MouseEvent) => {
              event.preventDefault();
              void openExternalUrl(target.url);
            };
            return (
              <a href={target.url} onClick={click}>
                {children}
              </a>
            );
          }
          default:
            return <>{children}</>;
        }
      },
      code({ className, children }) {
        const text = typeof children === 'string' ? children : '';
        if (documentLinks) return <code className={className}>{children}</code>;
        if ((className ?? '').includes('language-') || text.includes('\n') || typeof children !== 'string') {
          return <code className={className}>{children}</code>;
        }
        const path = inlineCodeLocalPath(text, pathContext);
        if (path === null) return <code>{children}</code>;
        return (
          <LocalPathButton path={path} context={pathContext} uiLanguage={uiLanguage}>
            {text}
          </LocalPathButton>
        );
      },
      img({ src, alt, title }) {
        return (
          <MarkdownImage
            src={typeof src === 'string' ? src : undefined}
            alt={alt}
            title={title}
            mode={imageModeRef.current}
            uiLanguage={uiLanguage}
            context={pathContext}
          />
        );
      },
      pre: function FencedBlock({ node, children }) {
        const { lineOffset, switches } = useContext(BlockPlace);
        const block = preformattedBlockOf(node);
        const placed = block && block.startLine !== undefined ? { ...block, startLine: block.startLine + lineOffset } : block;
        const rich = placed && detectRichBlock(placed, () => textOfContent(contentRef.current), switches);
        return rich ? <RichBlock block={rich} sessionId={sessionId} uiLanguage={uiLanguage} /> : <ScrollableBlock as="pre" label={t('render.codeBlock', uiLanguage)}>{children}</ScrollableBlock>;
      },
      table({ children }) {
        return (
          <ScrollableBlock as="div" className="md-table-wrap" label={t('render.table', uiLanguage)}>
            <table>{children}</table>
          </ScrollableBlock>
        );
      },
    }),
    [onSourceClick, requestId, pathContext, uiLanguage, sessionId, documentLinks],
  );
  const blocks = answerBlocks(content, streaming);
  // The drawings of the last render, kept where nothing they are made of changed.
  const lastWanted = useRef<BlockDrawing[]>([]);
  const version = answerContext.version;
  const wanted = blocks.map((block, index): BlockDrawing => {
    // A streaming answer's finished blocks are closed: the switches hold for its growing last block.
    const blockSwitches = streaming && index < blocks.length - 1 ? ALL_ON : switches;
    const before = lastWanted.current[index];
    if (
      before && before.content === block.content && before.lineOffset === block.lineOffset && before.switches === blockSwitches &&
      before.options === options && before.components === components && before.made.reads === block.reads &&
      before.made.imageMode === imageMode && before.made.version === version
    ) {
      return before;
    }
    return {
      content: block.content,
      lineOffset: block.lineOffset,
      switches: blockSwitches,
      reads: drawingReads(block, blockSwitches, imageMode, version),
      options,
      components,
      made: { reads: block.reads, imageMode, version },
    };
  });
  useLayoutEffect(() => {
    lastWanted.current = wanted;
  });
  // The render that ends an answer comes with the turn's end (the done message, the whole
  // conversation published): what ending redraws waits for the next task, after a waiting key.
  const wasStreaming = useRef(streaming);
  const { shown, pending } = usePacedBlocks(wanted, wasStreaming.current && !streaming);
  useLayoutEffect(() => {
    wasStreaming.current = streaming;
  });
  return (
    <div className={`assistant-markdown assistant-markdown-${props.variant}`} data-image-mode={imageMode} aria-busy={pending || undefined}>
      {shown.map((drawing, index) => (
        <MarkdownBlock key={index} {...drawing} />
      ))}
    </div>
  );
});

/** The prepared text of blocks given, joined once for each list of blocks. */
const joinedBlocks = new WeakMap<readonly string[], string>();
function textOfContent(content: string | readonly string[]): string {
  if (typeof content === 'string') return content;
  let text = joinedBlocks.get(content);
  if (text === undefined) joinedBlocks.set(content, (text = content.join('')));
  return text;
}

const joinedContext = (context: string | readonly string[]) => (typeof context === 'string' ? context : context.join('\n\n'));

/** The settings a block's drawing reads, as one text that changes when they do. */
function drawingReads(block: AnswerBlock, switches: RichBlockSwitches, imageMode: string, registryVersion: number): string {
  const { richFence, image, sources } = block.reads;
  const on = (flag: boolean) => (flag ? '1' : '0');
  return [
    richFence ? `rich ${on(switches.echarts)}${on(switches.mermaid)}${on(switches.smiles)}${on(switches.msa)}` : '',
    image ? `image ${imageMode}` : '',
    sources ? `sources ${registryVersion}` : '',
  ].join(';');
}
