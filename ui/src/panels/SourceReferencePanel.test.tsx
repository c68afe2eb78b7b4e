// @vitest-environment jsdom
import { act, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Invoke } from '../bridge/bridge';
import { buttonByText, click, render } from '../chat/components/testRender';
import type { SelectedSource } from './panelSelection';
import { createLocalFiles, LocalFilesContext } from '../chat/components/localFiles';
import { SourceReferencePanel } from './SourceReferencePanel';
import type { SourceReferenceDetail } from './sourcePanelModel';

const answer = 'Efficiency passed 26% [S1].\n\n## Sources\n- [S1] web "Perovskite review", https://news.example.org/perovskite, locator: result\n';

const detail = (fields: Partial<SourceReferenceDetail>): SourceReferenceDetail => ({
  id: 'S1', claim: 'Stored claim', source_type: 'web', source_id: 'url:x', source_title: 'Stored title', url_or_path: 'notes/missing.md',
  locator: 'result', retrieved_at: '', confidence: 0.7, is_intermediate: false, ...fields,
});

// Answers each call when the test says so.
function deferredCore() {
  const calls: { command: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const invoke = ((command: string, args?: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => calls.push({ command, args: args ?? {}, resolve, reject }))) as Invoke;
  return { calls, invoke };
}

async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

function Navigating({ invoke, start }: { invoke: Invoke; start: SelectedSource }) {
  const [source, setSource] = useState(start);
  return (
    <SourceReferencePanel uiLanguage="en" source={source} sessionId="s1" titleId="t" onClose={() => undefined} invoke={invoke} inShell={() => true}
      onNavigateSource={(sourceId) => setSource({ ...source, sourceId })} />
  );
}

afterEach(() => vi.restoreAllMocks());

describe('the source reference panel', () => {
  it('asks the core once per selection and drops an answer for an earlier one', async () => {
    const core = deferredCore();
    const show = (sourceId: string) => (
      <SourceReferencePanel uiLanguage="en" source={{ sourceId, contextText: answer, requestId: 'r1' }} sessionId={null} titleId="t" onClose={() => undefined} invoke={core.invoke} inShell={() => true} />
    );
    const view = render(show('s1'));
    expect(core.calls.map((c) => [c.command, c.args])).toEqual([
      ['get_source_reference_detail', { sessionId: null, sourceId: 'S1', requestId: 'r1', contextText: answer }],
    ]);
    expect(view.container.textContent).toContain('Loading source details...');
    view.rerender(show('S2'));
    core.calls[0].resolve(detail({ source_title: 'Late answer' }));
    await settle();
    expect(view.container.textContent).not.toContain('Late answer');
    core.calls[1].resolve(detail({ id: 'S2', source_title: 'Second source' }));
    await settle();
    expect(view.container.querySelector('h2')?.textContent).toBe('Source S2');
    expect(view.container.textContent).toContain('Second source');
    view.unmount();
  });

  it('shows the failure above the answer\'s own entry, and asks nothing outside the desktop shell', async () => {
    const core = deferredCore();
    const view = render(<SourceReferencePanel uiLanguage="en" source={{ sourceId: 'S1', contextText: answer }} titleId="t" onClose={() => undefined} invoke={core.invoke} inShell={() => true} />);
    core.calls[0].reject(new Error('E_BROKEN'));
    await settle();
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Failed to load evidence details: E_BROKEN');
    expect(view.container.textContent).toContain('Perovskite review');
    view.unmount();

    const outside = deferredCore();
    const page = render(<SourceReferencePanel uiLanguage="en" source={{ sourceId: 'S7', contextText: answer }} titleId="t" onClose={() => undefined} invoke={outside.invoke} inShell={() => false} />);
    expect(outside.calls).toEqual([]);
    expect(page.container.textContent).toContain('No matching source entry found');
    page.unmount();
  });

  it('shows a reply of the wrong shape as the load failure, above the answer\'s own entry', async () => {
    const core = deferredCore();
    const view = render(<SourceReferencePanel uiLanguage="en" source={{ sourceId: 'S1', contextText: answer }} titleId="t" onClose={() => undefined} invoke={core.invoke} inShell={() => true} />);
    core.calls[0].resolve({ ...detail({ is_intermediate: true }), related_source_ids: 5 });
    await settle();
    expect(view.container.querySelector('[role="alert"]')?.textContent).toMatch(/^Failed to load evidence details: Invalid source reference detail: related_source_ids: ./);
    expect(view.container.textContent).toContain('Perovskite review');
    view.unmount();
  });

  it('shows no missing state before the first answer is in', async () => {
    const core = deferredCore();
    // A section shown and taken away again keeps its text in the removal record.
    const removed: string[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => r.removedNodes.forEach((node) => removed.push(node.textContent ?? ''))));
    watch.observe(document.body, { childList: true, subtree: true });
    const view = render(<SourceReferencePanel uiLanguage="en" source={{ sourceId: 'S7', contextText: answer }} titleId="t" onClose={() => undefined} invoke={core.invoke} inShell={() => true} />);
    await settle();
    core.calls[0].resolve(null);
    await settle();
    watch.disconnect();
    expect(removed.filter((text) => text.includes('No matching source entry found'))).toEqual([]);
    expect(view.container.textContent).toContain('No matching source entry found');
    expect(view.container.textContent).not.toContain('Loading source details...');
    view.unmount();
  });

  it('stops when two intermediate records name each other', async () => {
    const core = deferredCore();
    const view = render(<Navigating invoke={core.invoke} start={{ sourceId: 'S1', contextText: answer, requestId: 'r1' }} />);
    const hop = (from: string, to: string) => detail({ id: from, is_intermediate: true, related_source_ids: [to] });
    for (const [at, [from, to]] of [['S1', 'S2'], ['S2', 'S1'], ['S1', 'S2']].entries()) {
      core.calls[at].resolve(hop(from, to));
      await settle();
    }
    expect(core.calls.map((call) => call.args.sourceId)).toEqual(['S1', 'S2', 'S1']);
    expect(view.container.querySelector('h2')?.textContent).toBe('Source S1');
    view.unmount();
  });

  it('moves from an intermediate record to its first citable source by itself, once per pair', async () => {
    const core = deferredCore();
    const view = render(<Navigating invoke={core.invoke} start={{ sourceId: 'S1', contextText: answer, requestId: 'r1' }} />);
    core.calls[0].resolve(detail({ source_id: 'artifact:tr', locator: 'full_output', is_intermediate: true, related_source_ids: ['S3', 'S2'] }));
    await settle();
    expect(core.calls[1].args.sourceId).toBe('S3');
    expect(view.container.textContent).toContain('Redirected to citable source S3 from S1.');
    core.calls[1].resolve(detail({ id: 'S3', source_title: 'Citable' }));
    await settle();
    expect(view.container.textContent).toContain('Citable');
    view.unmount();
  });

  it('opens a web target in the browser and a file target as the page opens files, saying why one did not open', async () => {
    const core = deferredCore();
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reported: string[] = [];
    const files = createLocalFiles(core.invoke, { place: () => 'window', report: (text) => reported.push(text) });
    const view = render(
      <LocalFilesContext.Provider value={files}>
        <SourceReferencePanel uiLanguage="en" source={{ sourceId: 'S1', contextText: answer }} sessionId="s1" titleId="t" onClose={() => undefined} invoke={core.invoke} inShell={() => true} />
      </LocalFilesContext.Provider>,
    );
    core.calls[0].resolve(detail({ url_or_path: 'notes/missing.md' }));
    await settle();
    expect(view.container.textContent).toContain('Source file');
    click(buttonByText(view.container, 'Open source'));
    expect(core.calls[1]).toMatchObject({ command: 'open_file_in_default_app', args: { path: 'notes/missing.md', sessionId: 's1' } });
    core.calls[1].reject(new Error('File not found: notes/missing.md'));
    await settle();
    expect(core.calls[2]).toMatchObject({ command: 'reveal_path_in_file_manager' });
    core.calls[2].reject(new Error('File not found: notes/missing.md'));
    await settle();
    expect(reported).toEqual(['File not found: notes/missing.md']);
    view.unmount();

    const web = render(<SourceReferencePanel uiLanguage="en" source={{ sourceId: 'S1', contextText: answer }} titleId="t" onClose={() => undefined} invoke={core.invoke} inShell={() => true} />);
    core.calls[3].resolve(detail({ url_or_path: 'https://news.example.org/perovskite' }));
    await settle();
    click(buttonByText(web.container, 'Open source'));
    await settle();
    expect(opened).toHaveBeenCalledWith('https://news.example.org/perovskite', '_blank', 'noopener,noreferrer');
    web.unmount();
  });
});
