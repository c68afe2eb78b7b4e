import 'katex/dist/katex.min.css';
import './assistantMarkdown.css';
import { memo, useMemo, useRef, type MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import { openExternalUrl } from '../../frame/shell';
import { t } from '../../i18n/catalogue';
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap } from '../../render/imageSources';
import { collectLocalBaseRefs, collectStreamingLocalBaseRefs, inlineCodeLocalPath, type LocalPathContext } from '../../render/localPaths';
import { classifyMarkdownLink, isBareSourceMarker, nodeText } from '../../render/markdownLinks';
import { markdownBlocks } from '../../render/markdownBlocks';
import { assistantMarkdownOptions, streamingMarkdownOptions } from '../../render/markdownPipeline';
import type { DisplayVariant } from '../../render/prepareText';
import { LocalPathButton } from './LocalPathButton';
import { MarkdownImage } from './MarkdownImage';
import { ScrollableBlock } from './ScrollableBlock';
import { detectRichBlock, preformattedBlockOf } from '../../render/richBlocks';
import { RichBlock } from './rich/RichBlock';
import { useUnclosedFenceWarnings } from './rich/useUnclosedFenceWarnings';

export interface AssistantMarkdownProps {
  /** Already prepared text. */
  content: string;
  variant: DisplayVariant;
  uiLanguage: UiLanguage;
  sessionId?: string | null;
  requestId?: string;
  /** The unprepared answer, used to recognise its sources. */
  sourceReferenceContext: string;
  onSourceClick?: (sourceId: string, contextText: string, requestId?: string) => void;
  imageAssetMap?: ImageAssetMap;
  imageDisplayMode?: 'inline' | 'thumbnail';
  localBaseDir?: string | null;
  localBaseDirs?: string[];
  /** Fenced charts, diagrams, molecules and alignments are drawn unless turned off (a growing block is not). */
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

type MarkdownOptions = ReturnType<typeof assistantMarkdownOptions>;

/** One parse and render; a block whose text, passes and renderers stay the same is not drawn again. */
const MarkdownBlock = memo(function MarkdownBlock({ content, options, components }: { content: string; options: MarkdownOptions; components: Components }) {
  return (
    <Markdown {...options} components={components}>
      {content}
    </Markdown>
  );
});

/** The same list as last time while its entries are (a growing answer seldom names a new folder). */
function useStableList(list: string[]): string[] {
  const kept = useRef(list);
  if (kept.current.length !== list.length || kept.current.some((entry, i) => entry !== list[i])) kept.current = list;
  return kept.current;
}

/**
 * An assistant answer rendered from Markdown; raw HTML in the text is never rendered. A streaming
 * answer is drawn block by block: its finished blocks are parsed and drawn once, only the growing
 * last one on every change, their source markers recognised against the answer as it stood then.
 */
export const AssistantMarkdown = memo(function AssistantMarkdown(props: AssistantMarkdownProps) {
  const { sourceReferenceContext, onSourceClick, requestId } = props;
  const streaming = props.variant === 'streaming';
  // Read when a source is clicked and when a block is parsed, so the renderers and the passes keep
  // their identity while an answer streams in.
  const referenceContext = useRef(sourceReferenceContext);
  referenceContext.current = sourceReferenceContext;
  const streamingOptions = useMemo(() => streamingMarkdownOptions(() => referenceContext.current), []);
  const wholeOptions = useMemo(() => (streaming ? null : assistantMarkdownOptions(sourceReferenceContext)), [streaming, sourceReferenceContext]);
  const options = wholeOptions ?? streamingOptions;
  const localBaseRefs = useStableList((streaming ? collectStreamingLocalBaseRefs : collectLocalBaseRefs)(sourceReferenceContext));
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
  // Read by the block renderer at render time, so the renderers keep their identity
  // while an answer streams in (a new identity would remount images and drawings).
  const contentRef = useRef(content);
  contentRef.current = content;
  const echarts = props.enableEcharts ?? true;
  const mermaid = props.enableMermaid ?? true;
  const smiles = props.enableSmiles ?? true;
  const msa = props.enableMsa ?? true;
  useUnclosedFenceWarnings(content, { echarts, mermaid }, sessionId);
  const documentLinks = props.documentLinks;
  const components: Components = useMemo(
    () => ({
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
                onClick={() => onSourceClick?.(target.id, referenceContext.current, requestId)}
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
            mode={imageMode}
            uiLanguage={uiLanguage}
            context={pathContext}
          />
        );
      },
      pre({ node, children }) {
        const block = preformattedBlockOf(node);
        const rich = block && detectRichBlock(block, contentRef.current, { echarts, mermaid, smiles, msa });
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
    [onSourceClick, requestId, pathContext, imageMode, uiLanguage, sessionId, echarts, mermaid, smiles, msa, documentLinks],
  );
  return (
    <div className={`assistant-markdown assistant-markdown-${props.variant}`} data-image-mode={imageMode}>
      {streaming ? (
        markdownBlocks(props.content).map((block, index) => <MarkdownBlock key={index} content={block} options={options} components={components} />)
      ) : (
        <MarkdownBlock content={props.content} options={options} components={components} />
      )}
    </div>
  );
});
