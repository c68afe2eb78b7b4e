import type { Options } from 'react-markdown';
import { defaultUrlTransform } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import { isLocalPathReference } from './imageSources';
import { remarkLocalPathUrls } from './remarkLocalPathUrls';
import { remarkSourceMarkers } from './remarkSourceMarkers';
import { remarkTagsAsText } from './remarkTagsAsText';
import { buildSourceReferenceRegistry, type SourceReferenceRegistry } from './sourceRegistry';

// A formula that fails even in lenient mode shows its TeX source in this colour.
const MATH_ERROR_COLOR = '#cc0000';

/** Local path references keep their address (see remarkLocalPathUrls); other addresses only with a safe scheme or none. */
export function assistantUrlTransform(url: string): string {
  return isLocalPathReference(url) ? url : defaultUrlTransform(url);
}

/**
 * The parser and tree passes of an assistant answer: GitHub-flavoured Markdown, TeX math,
 * and source markers recognised against the unprepared answer text. Raw HTML is never rendered: text
 * shaped like a tag is drawn as written (see remarkTagsAsText).
 */
export function assistantMarkdownOptions(sourceReferenceContext: string): Pick<
  Options,
  'remarkPlugins' | 'rehypePlugins' | 'urlTransform' | 'skipHtml'
> {
  const registry = buildSourceReferenceRegistry(sourceReferenceContext);
  return {
    remarkPlugins: [remarkTagsAsText, remarkGfm, remarkMath, [remarkSourceMarkers, { registry }], remarkLocalPathUrls],
    rehypePlugins: [[rehypeKatex, { errorColor: MATH_ERROR_COLOR }]],
    urlTransform: assistantUrlTransform,
    skipHtml: true,
  };
}

/**
 * The same passes, their source markers recognised against the registry `currentRegistry` gives at
 * each parse, so that the options keep their identity while the answer grows and when it ends.
 */
export function liveMarkdownOptions(currentRegistry: () => SourceReferenceRegistry): ReturnType<typeof assistantMarkdownOptions> {
  const live = {
    get registry(): SourceReferenceRegistry {
      return currentRegistry();
    },
  };
  return { ...assistantMarkdownOptions(''), remarkPlugins: [remarkTagsAsText, remarkGfm, remarkMath, [remarkSourceMarkers, live], remarkLocalPathUrls] };
}
