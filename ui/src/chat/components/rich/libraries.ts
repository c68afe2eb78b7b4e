// The drawing libraries, each a chunk of its own fetched on the first block of its kind.
// One loading promise per library for the page; a failed load is forgotten so that the
// next block tries again.

export function sharedLoader<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    pending ??= load().catch((error: unknown) => {
      pending = null;
      throw error;
    });
    return pending;
  };
}

export const loadEcharts = sharedLoader(() => import('echarts'));

// No start on load and no error drawing of its own: a failed diagram shows our fallback.
export const MERMAID_SETTINGS = { startOnLoad: false, securityLevel: 'strict', suppressErrorRendering: true } as const;

export const loadMermaid = sharedLoader(async () => {
  const { default: mermaid } = await import('mermaid');
  mermaid.initialize(MERMAID_SETTINGS);
  return mermaid;
});

export const loadSmilesDrawer = sharedLoader(async () => (await import('smiles-drawer')).default);
