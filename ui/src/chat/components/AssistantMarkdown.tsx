import 'katex/dist/katex.min.css';
import { memo, useMemo, type MouseEvent } from 'react';
import Markdown, { type Components } from 'react-markdown';
import { openExternalUrl } from '../../frame/shell';
import type { UiLanguage } from '../../i18n/types';
import type { ImageAssetMap } from '../../render/imageSources';
import { isLocalPathReference } from '../../render/imageSources';
import { collectLocalBaseRefs, type LocalPathContext } from '../../render/localPaths';
import { assistantMarkdownOptions } from '../../render/markdownPipeline';
import type { DisplayVariant } from '../../render/prepareText';
import { SOURCE_LINK_PREFIX } from '../../render/remarkSourceMarkers';
import { useLocalFiles } from './localFiles';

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
  // Rich fenced blocks (charts, diagrams, molecules, alignments) are not drawn in this build:
  // their fences render as plain code whatever these say.
  enableEcharts?: boolean;
  enableMermaid?: boolean;
  enableSmiles?: boolean;
  enableMsa?: boolean;
}

/** An assistant answer rendered from Markdown; raw HTML in the text is never rendered. */
export const AssistantMarkdown = memo(function AssistantMarkdown(props: AssistantMarkdownProps) {
  const files = useLocalFiles();
  const { sourceReferenceContext, onSourceClick, requestId } = props;
  const options = useMemo(() => assistantMarkdownOptions(sourceReferenceContext), [sourceReferenceContext]);
  const pathContext: LocalPathContext = useMemo(
    () => ({
      sessionId: props.sessionId,
      localBaseDir: props.localBaseDir,
      localBaseDirs: props.localBaseDirs,
      localBaseRefs: collectLocalBaseRefs(sourceReferenceContext),
      imageAssetMap: props.imageAssetMap,
    }),
    [props.sessionId, props.localBaseDir, props.localBaseDirs, sourceReferenceContext, props.imageAssetMap],
  );
  const components: Components = useMemo(
    () => ({
      a({ href = '', children }) {
        const click = (event: MouseEvent) => {
          event.preventDefault();
          if (href.startsWith(SOURCE_LINK_PREFIX)) {
            onSourceClick?.(decodeURIComponent(href.slice(SOURCE_LINK_PREFIX.length)), sourceReferenceContext, requestId);
          } else if (isLocalPathReference(href)) {
            void files.open(href, pathContext);
          } else if (/^https?:/i.test(href)) {
            void openExternalUrl(href);
          }
        };
        const isSource = href.startsWith(SOURCE_LINK_PREFIX);
        return (
          <a href={href} className={isSource ? 'source-chip' : undefined} onClick={click}>
            {children}
          </a>
        );
      },
      table({ children }) {
        return (
          <div className="md-table-wrap">
            <table>{children}</table>
          </div>
        );
      },
    }),
    [onSourceClick, sourceReferenceContext, requestId, files, pathContext],
  );
  return (
    <div className={`assistant-markdown assistant-markdown-${props.variant}`} data-image-mode={props.imageDisplayMode ?? 'inline'}>
      <Markdown {...options} components={components}>
        {props.content}
      </Markdown>
    </div>
  );
});
