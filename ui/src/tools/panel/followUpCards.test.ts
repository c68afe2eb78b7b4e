import { describe, expect, it } from 'vitest';
import { buildFollowUpCards, isDirectoryPath, normalizePathKey, pathCardTitle, type FollowUpInput } from './followUpCards';

const cards = (input: Partial<FollowUpInput>) =>
  buildFollowUpCards({ toolName: 'search', args: {}, result: {}, outputFilePath: null, lang: 'en', ...input }).map((c) => `${c.title}|${c.path}`);

describe('path cards', () => {
  it.each([
    ['a/b/', true], ['a/.', true], ['a/..', true], ['a/README', true], ['a/readme.md', false], ['C:\\data\\out.csv', false], ['/', true],
  ])('%s is a folder: %s', (path, folder) => expect(isDirectoryPath(path)).toBe(folder));

  it.each([
    ['bundle_dir', '/s/bundle', 'Search Result Folder'],
    ['dest_ref_resolved', '/s/x.txt', 'Resolved Destination Path'],
    ['rows_file', '/s/rows.ndjson', 'NDJSON List'],
    ['data_file', '/s/data.JSON', 'JSON Content File'],
    ['cache_dir', '/s/cache/', 'Folder'],
    ['report_file', '/s/report.pdf', 'File'],
  ])('%s titles %s as %s', (key, path, title) => expect(pathCardTitle(key, path, 'en')).toBe(title));

  it.each([
    ['C:\\work\\out\\', 'C:/work/out'], ['/a/b//', '/a/b'], ['/', '/'], ['C:\\', 'C:/'], ['//', '/'],
  ])('%s normalises to %s', (path, key) => expect(normalizePathKey(path)).toBe(key));
});

describe('follow-up access', () => {
  it('lists the search folder, list and content first, in that order', () => {
    const result = {
      notes: { file_path: '/s/notes.txt' },
      results_json: '/s/bundle/results.json',
      results_ndjson: '/s/bundle/results.ndjson',
      extra_path: '/s/other.txt',
      bundle_dir: '/s/bundle',
    };
    expect(cards({ result })).toEqual([
      'Search Result Folder|/s/bundle',
      'Search Result List|/s/bundle/results.ndjson',
      'Search Result Content|/s/bundle/results.json',
      'File|/s/other.txt',
      'File|/s/notes.txt',
    ]);
  });

  it('keeps one card per path with its best rank', () => {
    expect(cards({ result: { path: '/s/out/', items: [{ bundle_dir: '/s/out' }] } })).toEqual(['Search Result Folder|/s/out']);
  });

  it('puts explicit cards first without repeating their paths', () => {
    const result = { display_ref: '/s/entry.md', output_paths: ['/s/a.csv', '/s/a.csv'], file_path: '/s/a.csv', bundle_dir: '/s/b' };
    const artifacts = [{ artifactKey: 'file:1', kind: 'file' as const, label: 'Report', pathOrUrl: '/s/report.html', previewable: false }];
    expect(cards({ result, artifacts, outputFilePath: '/s/report.html' })).toEqual([
      'File|/s/report.html', 'Result Entry|/s/entry.md', 'File|/s/a.csv', 'Search Result Folder|/s/b',
    ]);
  });

  it.each<[string, Partial<FollowUpInput>]>([
    ['path handles', { result: { path_handles: [{ handle: '@session/a', path: '/s/a.txt' }] } }],
    ['a skills read of a reference', { toolName: 'skills', args: { action: 'read_resource', path: 'references/x.md' }, result: { file_path: '/k/references/x.md' } }],
    ['a skills read of kind asset', { toolName: 'skills', args: { action: 'read_resource', kind: 'asset' }, result: { file_path: '/k/logo.png' } }],
    ['redacted official skill content', { toolName: 'skills', result: { raw_content_redacted: true, redaction_kind: 'official_skill_source', path: '/k/SKILL.md' } }],
    ['an uncommitted transactional write', { toolName: 'files', result: { records: [{ transactional: true, committed: false, write_id: 'w1', path: '/s/draft.txt' }] } }],
  ])('finds nothing in %s', (_name, input) => expect(cards(input)).toEqual([]));

  it('shows a committed transactional write', () => {
    expect(cards({ result: { transactional: true, committed: true, write_id: 'w1', path: '/s/done.txt' } })).toEqual(['File Path|/s/done.txt']);
  });
});
