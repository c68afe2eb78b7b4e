import { useEffect } from 'react';
import { codePreview, scanFencedBlocks, unclosedFencedBlocks, type FencedKind } from '../../../render/fencedBlocks';
import { reportClientWarnEvent } from '../../../render/richBlockReports';

const CONSOLE_TEXT: Record<FencedKind, string> = {
  echarts: 'Detected unclosed ECharts fence in assistant markdown:',
  mermaid: 'Detected unclosed Mermaid fence in assistant markdown:',
};

/** Warns, each time the text changes, about echarts and mermaid fences the text leaves open. */
export function useUnclosedFenceWarnings(markdown: string, kinds: { echarts: boolean; mermaid: boolean }, sessionId?: string | null): void {
  useEffect(() => {
    if (!kinds.echarts && !kinds.mermaid) return;
    const blocks = scanFencedBlocks(markdown);
    for (const kind of ['echarts', 'mermaid'] as const) {
      if (!kinds[kind]) continue;
      const unclosed = unclosedFencedBlocks(blocks, kind);
      if (unclosed.length === 0) continue;
      const lastEndLine = unclosed[unclosed.length - 1].endLine;
      console.warn(CONSOLE_TEXT[kind], { blockCount: unclosed.length, lastBlockEndLine: lastEndLine, code: codePreview(unclosed[0].code) });
      void reportClientWarnEvent(`chat.markdown.${kind}.unclosed_fence_detected`, { block_count: unclosed.length, last_block_end_line: lastEndLine }, sessionId);
    }
    // The session id only labels a report.
  }, [markdown, kinds.echarts, kinds.mermaid]);
}
