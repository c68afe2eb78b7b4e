import { describe, expect, it } from 'vitest';
import type { SourceEntry } from '../render/sourceMarkers';
import {
  automaticRedirect,
  buildSourcePanelModel,
  inlineSourceEntry,
  panelSourceId,
  presentText,
  type SourcePanelInput,
  type SourceReferenceDetail,
} from './sourcePanelModel';

const detail = (fields: Partial<SourceReferenceDetail> = {}): SourceReferenceDetail => ({
  id: 'S1',
  claim: 'Efficiency passed 26%.',
  source_type: 'web',
  source_id: 'url:https://news.example.org/perovskite',
  source_title: 'Perovskite review',
  url_or_path: 'https://news.example.org/perovskite',
  locator: 'result',
  retrieved_at: '2026-12-01T10:00:00+00:00',
  confidence: 0.7,
  is_intermediate: false,
  ...fields,
});

const inline = (fields: Partial<SourceEntry> = {}): SourceEntry => ({
  id: 'S1', raw: 'web "Inline title", https://inline.example/x', title: 'Inline title', url: 'https://inline.example/x', fromList: true, ...fields,
});

const model = (input: Partial<SourcePanelInput>) =>
  buildSourcePanelModel({
    id: 'S1',
    detail: null,
    inline: null,
    loading: false,
    loadError: null,
    advancedOpen: false,
    autoResolveIntermediate: true,
    canNavigate: true,
    redirectNotice: null,
    lang: 'en',
    ...input,
  });

const intermediate = (related?: string[]) =>
  detail({ source_id: 'artifact:tr_r1_1_a', locator: 'full_output', is_intermediate: true, related_source_ids: related });

describe('the source panel model', () => {
  it.each<[unknown, string | undefined]>([
    ['  Title ', 'Title'],
    ['', undefined],
    ['   ', undefined],
    ['未标注', undefined],
    ['N/A', undefined],
    ['na', undefined],
    ['NULL', undefined],
    ['undefined', undefined],
    ['None', undefined],
    [' - ', undefined],
    ['--', '--'],
    [7, undefined],
    [null, undefined],
  ])('reads %j as %j', (value, expected) => {
    expect(presentText(value)).toBe(expected);
  });

  it.each([
    ['s3', 'S3'],
    ['[s3]', '[S3]'],
    [' s03 ', 'S3'],
    ['s0', 'S0'],
    [' source ', 'SOURCE'],
  ])('works with %j as %j', (raw, id) => expect(panelSourceId(raw)).toBe(id));

  it.each<[string, Partial<SourcePanelInput>, string | undefined, string | undefined]>([
    ['the detail', { detail: detail(), inline: inline() }, 'Perovskite review', 'web'],
    ['the inline entry', { detail: detail({ source_title: 'n/a', source_type: '' }), inline: inline({ sourceType: 'news' }) }, 'Inline title', 'news'],
    ['the patent number', { detail: detail({ source_title: '-', patent_number: 'US1234567B2' }) }, 'US1234567B2', 'web'],
    ['the source id', { detail: detail({ source_title: ' ' }) }, 'url:https://news.example.org/perovskite', 'web'],
    ['the inline source id', { inline: inline({ raw: 'patent CN1234567A', title: undefined, sourceId: 'CN1234567A', sourceType: 'patent' }) }, 'CN1234567A', 'patent'],
    ['an intermediate record', { detail: intermediate() }, 'System intermediate record', 'Intermediate record'],
  ])('takes the title and type from %s', (_name, input, title, type) => {
    const built = model(input);
    expect(built.core?.title).toBe(title);
    expect(built.advancedSection?.fields.find((f) => f.label === 'Type')?.value).toBe(type);
  });

  it('shows the core evidence with its target box', () => {
    const web = model({ detail: detail() });
    expect(web.panelTitle).toBe('Source S1');
    expect(web.core).toMatchObject({ targetSectionTitle: 'Source link', openTargetLabel: 'Open source', evidenceSummary: 'Efficiency passed 26%.', locator: 'result' });
    const file = model({ detail: detail({ url_or_path: 'notes/report.md' }) });
    expect(file.core?.targetSectionTitle).toBe('Source file');
    expect(model({ detail: detail({ claim: 'none' }), inline: inline() }).core?.evidenceSummary).toBe('web "Inline title", https://inline.example/x');
  });

  it('gives the intermediate notice in its two forms', () => {
    const none = model({ detail: intermediate() });
    expect(none.core?.evidenceSummary).toBe('This item is a system intermediate record, not a final evidence source.');
    expect(none.intermediateNotice?.bodyLines).toEqual([
      'This item exists for tracing tool processing and should not be cited as final evidence. No replacement source was found in this session.',
    ]);
    expect(none.intermediateNotice?.actions).toEqual([]);

    const manual = model({ detail: intermediate(['s2', 'S3']), autoResolveIntermediate: false });
    expect(manual.intermediateNotice?.bodyLines[0]).toMatch(/Open a real source instead\.$/);
    expect(manual.intermediateNotice?.actions).toEqual([
      { id: 'S2', label: 'View source S2', disabled: false },
      { id: 'S3', label: 'View source S3', disabled: false },
    ]);
    expect(model({ detail: intermediate(['S2']), autoResolveIntermediate: false, canNavigate: false }).intermediateNotice?.actions[0].disabled).toBe(true);

    const switching = model({ detail: intermediate(['S2']) });
    expect(switching.core?.evidenceSummary).toBe('Switching to a citable source...');
    expect(switching.intermediateNotice).toBeNull();
  });

  it('lists the advanced fields in their order, the confidence only above 0', () => {
    const fields = (d: SourceReferenceDetail) => model({ detail: d }).advancedSection?.fields.map((f) => `${f.label}=${f.value}`);
    expect(fields(detail({ confidence: 0.876, request_id: 'r1', step: 0, patent_number: 'US1234567B2' }))).toEqual([
      'Type=web', 'Patent number=US1234567B2', 'Retrieved at=2026-12-01T10:00:00+00:00', 'Confidence=88 %', 'Request ID=r1', 'Step=0',
    ]);
    expect(fields(detail({ confidence: 0, retrieved_at: 'null' }))).toEqual(['Type=web', 'Identifier=url:https://news.example.org/perovskite']);
    expect(fields(detail({ confidence: null }))).toEqual(['Type=web', 'Identifier=url:https://news.example.org/perovskite', 'Retrieved at=2026-12-01T10:00:00+00:00']);
    expect(fields(intermediate())).toEqual(['Type=Intermediate record', 'Retrieved at=2026-12-01T10:00:00+00:00', 'Confidence=70 %']);
    expect(model({ detail: detail(), advancedOpen: true }).advancedSection?.open).toBe(true);
  });

  it('shows the missing state with the id in both lines, and the load lines', () => {
    const missing = model({ id: 'S9' });
    expect(missing.core).toBeNull();
    expect(missing.missingState).toEqual({
      title: 'No matching source entry found',
      bodyLines: ['This answer does not include a `S9` entry in the `Sources` list.', 'Look near the end of the answer for a line like `- [S9] ...`.'],
    });
    expect(model({ loading: true }).missingState).toBeNull();
    expect(model({ loading: true }).loadingText).toBe('Loading source details...');
    const failed = model({ loadError: 'E_IO', inline: inline() });
    expect(failed.loadErrorText).toBe('Failed to load evidence details: E_IO');
    expect(failed.core?.title).toBe('Inline title');
    expect(model({ redirectNotice: { from: 'S1', to: 'S1' } }).autoRedirectNoticeText).toBe('Redirected to citable source S1 from S1.');
    expect(model({ redirectNotice: { from: 'S1', to: 'S2' } }).autoRedirectNoticeText).toBeNull();
  });

  it('finds the inline entry of the answer text', () => {
    const text = 'Body [S2].\n\n## Sources\n- [S1] web "Perovskite review", https://news.example.org/perovskite, locator: result\n';
    expect(inlineSourceEntry(text, 'S1')).toMatchObject({ title: 'Perovskite review', url: 'https://news.example.org/perovskite', locator: 'result' });
    expect(inlineSourceEntry(text, 'S2')?.fromList).toBe(false);
    expect(inlineSourceEntry(text, 'S3')).toBeNull();
  });
});

describe('the automatic redirect of an intermediate record', () => {
  const redirect = (fields: Partial<Parameters<typeof automaticRedirect>[0]>) =>
    automaticRedirect({ detail: intermediate(['S1', 's4', 'S5']), currentId: 'S1', requestId: 'r1', doneKeys: new Set(), autoResolveIntermediate: true, canNavigate: true, ...fields });

  it('moves once per request and pair of ids to the first related id that differs', () => {
    const first = redirect({});
    expect(first).toEqual({ key: 'r1:S1->S4', from: 'S1', to: 'S4' });
    // Back by hand to the same marker: the same pair does not move again.
    expect(redirect({ doneKeys: new Set([first!.key]) })).toBeNull();
    expect(redirect({ doneKeys: new Set([first!.key]), detail: intermediate(['S5']) })).toEqual({ key: 'r1:S1->S5', from: 'S1', to: 'S5' });
    expect(redirect({ doneKeys: new Set([first!.key]), requestId: 'r2' })?.key).toBe('r2:S1->S4');
    expect(redirect({ requestId: undefined })?.key).toBe(':S1->S4');
  });

  it.each<[string, Partial<Parameters<typeof automaticRedirect>[0]>]>([
    ['a stale detail of another id', { currentId: 'S2' }],
    ['a citable source', { detail: detail({ related_source_ids: ['S4'] }) }],
    ['no related id but the current one', { detail: intermediate(['S1']) }],
    ['the redirect turned off', { autoResolveIntermediate: false }],
    ['no way to navigate', { canNavigate: false }],
    ['no detail', { detail: null }],
  ])('does not move for %s', (_name, fields) => {
    expect(redirect(fields)).toBeNull();
  });
});
