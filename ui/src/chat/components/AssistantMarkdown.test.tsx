// @vitest-environment jsdom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ChatMessageRecord } from '../progress/types';
import { AssistantMarkdown, type AssistantMarkdownProps } from './AssistantMarkdown';
import { prepareAssistantText, prepareFinishedAnswer } from '../../render/prepareText';
import { OstrelThemeProvider } from '../../frame/providers';
import { ChatMessage } from './ChatMessage';
import { LocalFilesContext, type LocalFiles } from './localFiles';
import { buttonByText, click, render } from './testRender';

function fakeFiles(preview: (path: string) => Promise<string> = () => Promise.reject(new Error('unused'))): LocalFiles {
  return { open: vi.fn(async () => {}), reveal: vi.fn(async () => {}), imagePreview: vi.fn(preview), readText: vi.fn(async () => '') };
}

function markdown(files: LocalFiles, props: Partial<AssistantMarkdownProps>) {
  const full: AssistantMarkdownProps = { content: '', variant: 'message', uiLanguage: 'en', sourceReferenceContext: props.content ?? '', ...props };
  return render(
    <LocalFilesContext.Provider value={files}>
      <AssistantMarkdown {...full} />
    </LocalFilesContext.Provider>,
  );
}

const settle = () => act(async () => {});

describe('images in an answer', () => {
  it('loads a local image through the core and opens the original from the thumbnail', async () => {
    let resolve!: (url: string) => void;
    const files = fakeFiles(() => new Promise((r) => (resolve = r)));
    const view = markdown(files, { content: '![Chart](./out/chart.png)', imageDisplayMode: 'thumbnail', sessionId: 's1' });
    expect(view.container.textContent).toContain('Loading');
    expect(view.container.querySelector('img')).toBeNull();
    await act(async () => resolve('data:image/png;base64,AA'));
    const img = view.container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('data:image/png;base64,AA');
    expect(img.alt).toBe('Chart');
    expect(img.closest('button')!.title).toBe('Open original image');
    click(buttonByText(view.container, 'Open original'));
    expect(files.open).toHaveBeenCalledWith('./out/chart.png', expect.objectContaining({ sessionId: 's1' }));
    view.unmount();
  });

  it('shows a failed load as a placeholder with the error, and loads again on a later view', async () => {
    const files = fakeFiles(() => Promise.reject(new Error('File not found: /ws/a.png')));
    const view = markdown(files, { content: '![](@session/a.png)', imageDisplayMode: 'thumbnail' });
    await settle();
    const placeholder = view.container.querySelector('.md-image-failed') as HTMLElement;
    expect(placeholder.title).toBe('File not found: /ws/a.png');
    expect(placeholder.textContent).toContain('a.png');
    expect(buttonByText(view.container, 'Open')).toBeTruthy();
    view.unmount();
    const again = markdown(files, { content: '![](@session/a.png)' });
    await settle();
    expect(files.imagePreview).toHaveBeenCalledTimes(2);
    expect(again.container.querySelector('.md-image-failed button')).toBeNull();
    again.unmount();
  });

  it('loads and opens local paths as written: backslashes, spaces and Chinese names', async () => {
    const files = fakeFiles(() => Promise.resolve('data:image/png;base64,AA'));
    const content = '![图表](<D:\\My Files\\图表 1.png>)\n\n[报告](<C:\\工作\\报告 1.md>)';
    const view = markdown(files, { content });
    await settle();
    expect(files.imagePreview).toHaveBeenCalledWith('D:\\My Files\\图表 1.png', expect.anything());
    click(view.container.querySelector('button.local-path-button'));
    expect(files.open).toHaveBeenCalledWith('C:\\工作\\报告 1.md', expect.anything());
    view.unmount();
  });

  it('shows an image whose file address holds a stray percent sign', async () => {
    const files = fakeFiles(() => Promise.resolve('data:image/png;base64,AA'));
    const view = markdown(files, { content: '![p](file:///tmp/100%.png)' });
    await settle();
    expect(files.imagePreview).toHaveBeenCalledWith('file:///tmp/100%.png', expect.anything());
    expect(view.container.querySelector('img')!.getAttribute('src')).toBe('data:image/png;base64,AA');
    view.unmount();
  });

  it('shows a web image directly and an image without an address not at all', () => {
    const files = fakeFiles();
    const view = markdown(files, { content: '![p](https://cdn.example.com/p.jpg)\n\n![gone](javascript:alert(1))' });
    const images = view.container.querySelectorAll('img');
    expect([...images].map((img) => img.getAttribute('src'))).toEqual(['https://cdn.example.com/p.jpg']);
    expect(view.container.querySelector('.md-image-failed')).toBeNull();
    expect(files.imagePreview).not.toHaveBeenCalled();
    view.unmount();
  });
});

describe('paths and sources in an answer', () => {
  const answer = [
    'The plot `plot.png` is in `outputs/figs/`; see [the report](@session/outputs/r.md), [readme](docs/readme),',
    '`report.md` and [mail](mailto:a@example.com). Output rose [S1] per [the survey](https://example.com/solar) [S1].',
    '',
    '## Sources',
    '- [S1] web, "Solar survey", https://example.com/solar',
    '- [S2] paper, "Wind atlas" https://example.com/wind',
  ].join('\n');
  const message: ChatMessageRecord = { id: 'a1', role: 'assistant', content: answer, requestId: 'r1' };

  // A message loads its renderer on first use: the view is read once it is there.
  async function show() {
    const files = fakeFiles();
    const onSourceClick = vi.fn();
    const view = render(
      <LocalFilesContext.Provider value={files}>
        <ChatMessage message={message} uiLanguage="en" sessionId="s1" sessionWorkspacePath="/ws" imageAssets={new Map()} onSourceClick={onSourceClick} />
      </LocalFilesContext.Provider>,
    );
    await settle();
    return { files, onSourceClick, view };
  }

  it('turns resolvable paths into path buttons and leaves the rest as text', async () => {
    const { files, view } = await show();
    const buttons = [...view.container.querySelectorAll('button.local-path-button')] as HTMLButtonElement[];
    expect(buttons.map((b) => [b.textContent, b.title])).toEqual([
      ['plot.png', 'Click to open file'],
      ['outputs/figs/', 'Click to open folder'],
      ['the report', 'Click to open file'],
      ['readme', 'Click to open file'],
    ]);
    click(buttons[0]);
    expect(files.open).toHaveBeenCalledWith('plot.png', expect.objectContaining({ localBaseRefs: ['outputs/figs/'], localBaseDir: '/ws' }));
    const body = view.container.querySelector('.assistant-markdown')!;
    expect(body.textContent).toContain('readme');
    expect([...body.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual(['mailto:a@example.com', 'https://example.com/solar']);
    expect(body.querySelector('code')!.textContent).toBe('report.md');
    view.unmount();
  });

  it('draws markers as source buttons and lists the sources behind a toggle', async () => {
    const { onSourceClick, view } = await show();
    const markers = [...view.container.querySelectorAll('button.source-marker')] as HTMLButtonElement[];
    expect(markers.map((b) => [b.textContent, b.title, b.className.includes('badge')])).toEqual([
      ['[S1]', 'Open source S1', true],
      ['[S1]', 'Open source S1', true],
    ]);
    click(markers[0]);
    expect(onSourceClick).toHaveBeenCalledWith('S1', answer, 'r1');
    expect(view.container.textContent).not.toContain('Wind atlas');
    const toggle = buttonByText(view.container, 'Sources 2▸');
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    click(toggle);
    const chips = [...view.container.querySelectorAll('button.source-card-chip')] as HTMLButtonElement[];
    expect(chips.map((c) => [c.querySelector('.source-card-id')!.textContent, c.title])).toEqual([
      ['[S1]', '[S1] Solar survey'],
      ['[S2]', '[S2] Wind atlas'],
    ]);
    click(chips[1]);
    expect(onSourceClick).toHaveBeenLastCalledWith('S2', answer, 'r1');
    view.unmount();
  });
});

describe('a streaming turn read chunk by chunk', () => {
  // The turn's chunks as the timeline cuts them: the sources list streamed before the answer's marker.
  const chunks = [
    '## Sources\n',
    '- [S1] web, "Solar survey", https://example.com/solar\n\n',
    'The folder `outputs/figs/` holds `plot.png`; output rose [S1] per [the survey](https://example.com/solar).\n',
  ];
  const shown = chunks[2];

  it('draws what the joined turn text gives, and a clicked marker hands over that text', async () => {
    const onSourceClick = vi.fn();
    const content = prepareAssistantText(shown, { variant: 'streaming' });
    const files = fakeFiles();
    const common = { content, variant: 'streaming' as const, sessionId: 's1', requestId: 'r1', localBaseDir: '/ws', onSourceClick };
    const byText = markdown(files, { ...common, sourceReferenceContext: chunks.join('\n\n') });
    const byChunks = markdown(files, { ...common, sourceReferenceContext: chunks });
    await settle();
    expect(byChunks.container.innerHTML).toBe(byText.container.innerHTML);
    const marker = byChunks.container.querySelector('button.source-marker') as HTMLButtonElement;
    expect(marker.textContent).toBe('[S1]');
    click(marker);
    expect(onSourceClick).toHaveBeenCalledWith('S1', chunks.join('\n\n'), 'r1');
    click(buttonByText(byChunks.container, 'plot.png'));
    expect(files.open).toHaveBeenCalledWith('plot.png', expect.objectContaining({ localBaseRefs: ['outputs/figs/'] }));
    byText.unmount();
    byChunks.unmount();
  });
});

describe('an answer drawn block by block', () => {
  // Link definitions, a chart, a diagram, a molecule labelled in the block before, an image, a
  // heading glued to a fence that closes blocks later, numbered items across blocks, a table and
  // source markers named by the sources list at the end.
  const answer = [
    '## Results',
    '',
    'The [report][ref] and [Docs] agree [S1], see `DOC-2024/7` too.',
    '',
    '1. first step',
    '',
    '1. second step',
    '',
    'A paragraph between the steps.',
    '',
    '3. third step',
    '',
    '| Column | Value |',
    '|---|---|',
    '| a | 1 |',
    '',
    '```echarts',
    '{"xAxis": {"type": "category", "data": ["a"]}, "yAxis": {}, "series": [{"type": "bar", "data": [1]}]}',
    '```',
    '',
    '```mermaid',
    'graph TD; A-->B;',
    '```',
    '',
    '![Chart](https://example.org/chart.png)',
    '',
    '**SMILES:**',
    '',
    '```',
    'CCO',
    '```',
    '',
    '### Code```python',
    'a = 1',
    '',
    'b = 2',
    '```',
    '',
    'Closing words [S1].',
    '',
    '[ref]: https://example.org/ref',
    '[docs]: https://example.org/docs "The docs"',
    '',
    '## Sources',
    '- [S1] web, "Report DOC-2024/7", https://example.org/report',
  ].join('\n');

  // Whitespace between top-level elements is no part of what shows; a chart, diagram or molecule
  // draws on its own time (and fails in this document, which has no canvas): only where it stands counts.
  const shape = (element: Element) => {
    const copy = element.cloneNode(true) as Element;
    copy.querySelectorAll('.rich-block, .rich-fallback').forEach((rich) => rich.replaceWith('[drawing]'));
    return [...copy.childNodes].filter((node) => node.nodeType === 1 || node.textContent!.trim() !== '').map((node) => (node as Element).outerHTML ?? node.textContent).join('');
  };

  function finishedProps(text: string): AssistantMarkdownProps {
    const prepared = prepareFinishedAnswer(text, 'en');
    return { content: prepared.text, variant: 'message', uiLanguage: 'en', sourceReferenceContext: text, imageDisplayMode: 'inline' };
  }

  async function settled(container: HTMLElement) {
    for (let turn = 0; turn < 1000 && container.querySelector('[aria-busy]'); ++turn) await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(container.querySelector('[aria-busy]')).toBeNull();
  }

  it('ends as the whole text draws, redrawing only the blocks that draw differently once it has ended', async () => {
    const files = fakeFiles();
    const streamed = (cut: number): AssistantMarkdownProps => ({
      content: prepareAssistantText(answer.slice(0, cut), { variant: 'streaming', hideAppendixSections: true }),
      variant: 'streaming',
      uiLanguage: 'en',
      sourceReferenceContext: answer.slice(0, cut),
      imageDisplayMode: 'thumbnail',
      enableEcharts: false,
      enableMermaid: false,
      enableSmiles: false,
      enableMsa: false,
    });
    const wrap = (props: AssistantMarkdownProps) => (
      <OstrelThemeProvider>
        <LocalFilesContext.Provider value={files}>
          <AssistantMarkdown {...props} />
        </LocalFilesContext.Provider>
      </OstrelThemeProvider>
    );
    const view = render(wrap(streamed(1)));
    for (let cut = 1; cut <= answer.length; cut += 37) {
      view.rerender(wrap(streamed(cut)));
      await settled(view.container);
    }
    view.rerender(wrap(streamed(answer.length)));
    await settled(view.container);
    const tableWhileStreaming = view.container.querySelector('table');
    expect(view.container.querySelector('.md-table-wrap')).not.toBeNull();

    view.rerender(wrap(finishedProps(answer)));
    await settled(view.container);
    // A multi-line definition that links nothing makes the answer one block: the whole-text drawing.
    const finished = finishedProps(answer);
    const whole = render(wrap({ ...finished, content: `${finished.content}\n\n[unused]:\n  https://example.org/unused` }));
    await settled(whole.container);
    const drawn = view.container.firstElementChild!;
    expect(shape(drawn)).toBe(shape(whole.container.firstElementChild!));
    // What ending changed shows: the links of the definitions, the source markers, the chart and the diagram.
    expect(drawn.querySelector('a[href="https://example.org/ref"]')).not.toBeNull();
    expect(drawn.querySelectorAll('.source-marker').length).toBeGreaterThan(0);
    expect(drawn.querySelectorAll('pre code.language-echarts, pre code.language-mermaid')).toHaveLength(0);
    expect(shape(drawn).match(/\[drawing\]/g)).toHaveLength(3);
    // The table's block draws alike and was kept as it was drawn.
    expect(view.container.querySelector('table')).toBe(tableWhileStreaming);
    whole.unmount();
    view.unmount();
  });

  it('draws the chart that ends an answer a task after the answer has ended', async () => {
    const text = 'The flow:\n\n```mermaid\ngraph TD; A-->B;\n```';
    const props = (variant: 'streaming' | 'message'): AssistantMarkdownProps => ({
      content: text, variant, uiLanguage: 'en', sourceReferenceContext: text, enableMermaid: variant === 'message',
    });
    const wrap = (p: AssistantMarkdownProps) => <OstrelThemeProvider><AssistantMarkdown {...p} /></OstrelThemeProvider>;
    const view = render(wrap(props('streaming')));
    expect(view.container.querySelector('pre code.language-mermaid')).not.toBeNull();
    view.rerender(wrap(props('message')));
    // The render that ends the answer keeps its drawing; the next task draws what ending changed.
    expect(view.container.querySelector('pre code.language-mermaid')).not.toBeNull();
    expect(view.container.querySelector('[aria-busy="true"]')).not.toBeNull();
    await settled(view.container);
    expect(view.container.querySelector('[aria-busy="true"]')).toBeNull();
    expect(view.container.querySelector('pre code.language-mermaid')).toBeNull();
    expect(view.container.querySelector('.rich-block, .rich-fallback')).not.toBeNull();
    view.unmount();
  });

  it('draws a long answer a part a task, in order, and says it is busy until it is drawn whole', async () => {
    const text = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} ${'of words '.repeat(40)}`).join('\n\n');
    const view = markdown(fakeFiles(), { content: text });
    const first = view.container.querySelectorAll('p').length;
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan(40);
    expect(view.container.querySelector('[aria-busy="true"]')).not.toBeNull();
    expect(view.container.querySelector('p')!.textContent).toMatch(/^Paragraph 0 /);
    await settled(view.container);
    expect([...view.container.querySelectorAll('p')].map((p) => p.textContent!.split(' ')[1])).toEqual(Array.from({ length: 40 }, (_, i) => String(i)));
    view.unmount();
  });
});

describe('the direction of an answer\'s text', () => {
  it('lets every block of text take its direction from its own letters', async () => {
    const content = [
      '# عنوان',
      '',
      'مرحبا بالعالم، this is mixed.',
      '',
      '- שלום',
      '- second',
      '',
      '> اقتباس',
      '',
      '| عمود | column |',
      '|---|---|',
      '| قيمة | value |',
    ].join('\n');
    const view = markdown(fakeFiles(), { content });
    await settle();
    const blocks = [...view.container.querySelectorAll('h1, p, ul, li, blockquote, th, td')];
    expect(blocks.map((el) => el.tagName.toLowerCase())).toEqual(['h1', 'p', 'ul', 'li', 'li', 'blockquote', 'p', 'th', 'th', 'td', 'td']);
    expect(blocks.every((el) => el.getAttribute('dir') === 'auto')).toBe(true);
    view.unmount();
  });
});
