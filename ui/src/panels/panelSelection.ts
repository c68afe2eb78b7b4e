import { useCallback, useState } from 'react';
import type { ProgressItem } from '../chat/progress/types';

export interface SelectedSource {
  sourceId: string;
  contextText: string;
  requestId?: string;
}

/** Which side panel shows what: a tool call or a source, never both. */
export function usePanelSelection() {
  const [selection, setSelection] = useState<{ tool: ProgressItem | null; source: SelectedSource | null }>({ tool: null, source: null });
  const handleToolClick = useCallback((tool: ProgressItem) => setSelection({ tool, source: null }), []);
  const handleSourceClick = useCallback(
    (sourceId: string, contextText: string, requestId?: string) => setSelection({ tool: null, source: { sourceId, contextText, requestId } }),
    [],
  );
  // Moving to another source of the same answer keeps its text and request.
  const handleNavigateSourceFromPanel = useCallback(
    (sourceId: string) => setSelection((current) => (current.source ? { ...current, source: { ...current.source, sourceId } } : current)),
    [],
  );
  const closeToolPanel = useCallback(() => setSelection((current) => ({ ...current, tool: null })), []);
  const closeSourcePanel = useCallback(() => setSelection((current) => ({ ...current, source: null })), []);
  return {
    selectedTool: selection.tool,
    selectedSource: selection.source,
    handleToolClick,
    handleSourceClick,
    handleNavigateSourceFromPanel,
    closeToolPanel,
    closeSourcePanel,
  };
}
