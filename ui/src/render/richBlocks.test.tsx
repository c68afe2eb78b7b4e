import type { Element } from 'hast';
import Markdown from 'react-markdown';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { echartsSourcePrefix, parseEchartsOption, withTextTooltips } from './echartsOption';
import { codePreview, scanFencedBlocks, unclosedFencedBlocks } from './fencedBlocks';
import { assistantMarkdownOptions } from './markdownPipeline';
import { detectRichBlock, preformattedBlockOf, type RichBlock } from './richBlocks';
import { alignmentHeight, alignmentLabelWidth, fastaHeaderName, parseSequences, passesFastaTest } from './sequenceAlignment';

const ALL = { echarts: true, mermaid: true, smiles: true, msa: true };

/** What the renderer would make of each pre element of `markdown`, through the answer's own parser. */
function detectAll(markdown: string, switches = ALL): (RichBlock | null)[] {
  const found: (RichBlock | null)[] = [];
  renderToStaticMarkup(
    <Markdown
      {...assistantMarkdownOptions(markdown)}
      components={{
        pre({ node }) {
          const block = preformattedBlockOf(node as Element);
          found.push(block && detectRichBlock(block, markdown, switches));
          return null;
        },
      }}
    >
      {markdown}
    </Markdown>,
  );
  return found;
}

const fence = (info: string, code: string) => '```' + info + '\n' + code + '\n```';
const FASTA = '>sp|P69905|HBA_HUMAN Hemoglobin\nMVLSPADKTN\nVKAAWGKVGA\n>sp|P01942|HBA_MOUSE\nMVLSGEDKSN';
const CLUSTAL = 'CLUSTAL W (1.83) multiple sequence alignment\n\nseq1  MVLSPADKTN\nseq2  MVLSGEDKSN\n      ****  ** *';

describe('which renderer takes a fenced block', () => {
  it.each<[string, string, RichBlock | null]>([
    ['a tagged chart', fence('echarts', '{"series":[]}'), { kind: 'echarts', source: '{"series":[]}' }],
    ['a chart tag in capitals', fence('ECharts', '{"a":1}'), { kind: 'echarts', source: '{"a":1}' }],
    ['"echarts {" on the fence line, the object below', fence('echarts {', '"title":{"text":"T"}}'), { kind: 'echarts', source: '{"title":{"text":"T"}}' }],
    ['JSON glued to the tag', '```echarts{"a":1}\n```', { kind: 'echarts', source: '{"a":1}' }],
    ['glued JSON split by a space', '```echarts{"a": 1}\n```', { kind: 'echarts', source: '{"a": 1}' }],
    ['glued JSON continued below', fence('echarts{"a":', '1}'), { kind: 'echarts', source: '{"a":1}' }],
    ['an info rest that is no brace', fence('echarts chart', '{"a":1}'), { kind: 'echarts', source: '{"a":1}' }],
    ['a diagram', fence('mermaid', 'graph TD\n  A-->B'), { kind: 'mermaid', source: 'graph TD\n  A-->B' }],
    ['a tagged molecule', fence('smiles', 'CCO'), { kind: 'smiles', smiles: 'CCO' }],
    ['a molecule tagged smi', fence('SMI', ' c1ccccc1 '), { kind: 'smiles', smiles: 'c1ccccc1' }],
    ['an untagged line under a SMILES heading', '## **SMILES** of ethanol\n\n' + fence('', 'CCO'), { kind: 'smiles', smiles: 'CCO' }],
    ['an untagged line under a sentence naming SMILES', 'The SMILES string:\n' + fence('', 'CCO'), { kind: 'smiles', smiles: 'CCO' }],
    ['an untagged line under a line about something else', '## Ethanol\n\n' + fence('', 'CCO'), null],
    ['SMILES only as part of a word', 'SMILESX below\n\n' + fence('', 'CCO'), null],
    ['a two-line block under a SMILES heading', '## SMILES\n\n' + fence('', 'CCO\nCCN'), null],
    ['a tagged FASTA alignment', fence('fasta', FASTA), { kind: 'sequence', format: 'fasta', source: FASTA }],
    ['FASTA tagged fa, a comment line skipped', fence('fa', ';note\n>a\nMK-?*.'), { kind: 'sequence', format: 'fasta', source: ';note\n>a\nMK-?*.' }],
    ['FASTA whose last header has no lines', fence('fasta', '>a\nMKV\n>b'), null],
    ['FASTA with a header straight after a header', fence('fasta', '>a\n>b\nMKV'), null],
    ['FASTA with a sequence line before any header', fence('fasta', 'MKV\n>a\nMKV'), null],
    ['FASTA with a digit in a sequence line', fence('fasta', '>a\nMK1V'), null],
    ['untagged FASTA', fence('', FASTA), null],
    ['untagged CLUSTAL', fence('', CLUSTAL), { kind: 'sequence', format: 'clustal', source: CLUSTAL }],
    ['CLUSTAL tagged aln', fence('aln', CLUSTAL), { kind: 'sequence', format: 'clustal', source: CLUSTAL }],
    ['tagged CLUSTAL without its header word', fence('clustal', 'seq1 MKV'), null],
    ['CLUSTAL with a character beyond ASCII', fence('', CLUSTAL + 'é'), null],
    ['a block with a control character', fence('', 'CLUSTAL\u0001'), null],
    ['an empty chart block', fence('echarts', ''), { kind: 'echarts', source: '' }],
    ['ordinary code', fence('python', 'print(1)'), null],
    ['an empty untagged block', fence('', ''), null],
  ])('%s', (_name, markdown, expected) => {
    expect(detectAll(markdown)).toEqual([expected]);
  });

  it('asks in the fixed order, the first taker winning, and skips a renderer that is off', () => {
    const underHeading = '# SMILES\n\n' + fence('mermaid', 'graph TD');
    expect(detectAll(underHeading)).toEqual([{ kind: 'mermaid', source: 'graph TD' }]);
    expect(detectAll(underHeading, { ...ALL, mermaid: false })).toEqual([{ kind: 'smiles', smiles: 'graph TD' }]);
    expect(detectAll(fence('echarts', '{}'), { ...ALL, echarts: false })).toEqual([null]);
  });
});

describe('ECharts options', () => {
  it.each<[string, ReturnType<typeof parseEchartsOption>]>([
    ['  ', { ok: false, message: 'ECharts option JSON is empty.', problem: 'empty' }],
    ['[1, 2]', { ok: false, message: 'ECharts option must be a JSON object.', problem: 'notObject' }],
    ['null', { ok: false, message: 'ECharts option must be a JSON object.', problem: 'notObject' }],
    ['"text"', { ok: false, message: 'ECharts option must be a JSON object.', problem: 'notObject' }],
    [' {"a": 1} ', { ok: true, option: { a: 1 } }],
  ])('%j', (source, expected) => {
    expect(parseEchartsOption(source)).toEqual(expected);
  });

  it('gives the parser message for broken JSON', () => {
    const result = parseEchartsOption('{"a": }');
    expect(result.ok).toBe(false);
    expect(!result.ok && result.message).toMatch(/JSON|Unexpected/);
    expect(!result.ok && [result.problem, result.reason]).toEqual(['notJson', !result.ok && result.message]);
  });

  it.each<[string, string, string]>([
    ['', '{', '{'],
    ['', 'chart', ''],
    ['{"a":1}', '', '{"a":1}'],
    ['{"a":1}', 'ignored', '{"a":1}'],
    ['{"a":', '1}', '{"a": 1}'],
    ['{"a":"x', 'y"}', '{"a":"x y"}'],
    ['{"a":1', '2}', '{"a":12}'],
    ['{"a":', '[', '{"a": ['],
  ])('prefix of glued %j and info rest %j', (glued, rest, expected) => {
    expect(echartsSourcePrefix(glued, rest)).toBe(expected);
  });

  it('draws every tooltip as canvas text, with <br> as a line break', () => {
    const option = withTextTooltips({
      tooltip: { formatter: '{b}<br/>{c}<img src=x onerror=alert(1)>' },
      series: [{ type: 'bar', tooltip: { formatter: 'A<BR>B' } }, { type: 'line' }],
    });
    expect(option.tooltip).toEqual({ renderMode: 'richText', formatter: '{b}\n{c}<img src=x onerror=alert(1)>' });
    expect(option.series).toEqual([{ type: 'bar', tooltip: { renderMode: 'richText', formatter: 'A\nB' } }, { type: 'line' }]);
    expect(withTextTooltips({ tooltip: [{ show: true }] }).tooltip).toEqual([{ show: true, renderMode: 'richText' }]);
    expect(withTextTooltips({ title: {} })).toEqual({ title: {} });
  });

  it('leaves out the toolbox data view, whose labels would be written as markup', () => {
    const lang = ['<img src=x onerror=alert(1)>', 'x', 'y'];
    expect(withTextTooltips({ toolbox: { feature: { dataView: { lang }, saveAsImage: {} } } }).toolbox).toEqual({
      feature: { saveAsImage: {} },
    });
    expect(withTextTooltips({ toolbox: [{ feature: { dataView: { title: '<b>' } } }] }).toolbox).toEqual([{ feature: {} }]);
  });
});

describe('the raw fence scan', () => {
  it('finds closed blocks with their lines and info, and a last one left open', () => {
    const text = 'intro\n```echarts {\n"a":1}\n```\n~~~~mermaid\ngraph TD\n```\n~~~~\n```echarts{"b":\n2}';
    expect(scanFencedBlocks(text)).toEqual([
      { code: '"a":1}', info: 'echarts {', fence: '```', startLine: 2, endLine: 4, isClosed: true },
      { code: 'graph TD\n```', info: 'mermaid', fence: '~~~~', startLine: 5, endLine: 8, isClosed: true },
      { code: '2}', info: 'echarts{"b":', fence: '```', startLine: 9, endLine: 10, isClosed: false },
    ]);
  });

  it('picks the unclosed echarts and mermaid blocks, glued JSON counted as code', () => {
    const blocks = scanFencedBlocks('```mermaid\ngraph TD\n```\n\n```echarts{"b":\n  2}');
    expect(unclosedFencedBlocks(blocks, 'mermaid')).toEqual([]);
    expect(unclosedFencedBlocks(blocks, 'echarts')).toMatchObject([{ code: '{"b":\n  2}', endLine: 6 }]);
    expect(unclosedFencedBlocks(scanFencedBlocks('````Mermaid\nA\n```'), 'mermaid')).toMatchObject([{ startLine: 1, endLine: 3 }]);
    expect(unclosedFencedBlocks(scanFencedBlocks('```echartsx\n{'), 'echarts')).toEqual([]);
  });

  it('cuts the logged code to 200 characters with white space collapsed', () => {
    expect(codePreview(' a\n\n  b ')).toBe('a b');
    expect(codePreview('x'.repeat(201))).toBe('x'.repeat(200) + '...');
  });
});

describe('sequences', () => {
  it.each<[string, string]>([
    ['>sp|P69905|HBA_HUMAN Hemoglobin alpha', 'HBA_HUMAN'],
    ['>seq1', 'seq1'],
    ['  >gi|12345| trailing', '12345'],
    [';comment name', 'comment'],
    ['>', ''],
  ])('names %j as %j', (header, name) => {
    expect(fastaHeaderName(header)).toBe(name);
  });

  it('parses FASTA and CLUSTAL into named rows, and none where nothing parses', () => {
    expect(parseSequences(FASTA, 'fasta')).toEqual([
      { name: 'HBA_HUMAN', residues: 'MVLSPADKTNVKAAWGKVGA' },
      { name: 'HBA_MOUSE', residues: 'MVLSGEDKSN' },
    ]);
    expect(parseSequences(CLUSTAL + '\n\nseq1  VKAA\nseq2  VKAG', 'clustal')).toEqual([
      { name: 'seq1', residues: 'MVLSPADKTNVKAA' },
      { name: 'seq2', residues: 'MVLSGEDKSNVKAG' },
    ]);
    expect(parseSequences('CLUSTAL W\n\n   ***', 'clustal')).toEqual([]);
    expect(passesFastaTest('>a\n\n  MKV  \n')).toBe(true);
  });

  it.each<[number, number]>([
    [1, 42],
    [2, 42],
    [3, 63],
    [10, 210],
    [11, 220],
  ])('%i rows are %i pixels high', (rows, height) => {
    expect(alignmentHeight(rows)).toBe(height);
  });

  it.each<[string[], number]>([
    [['a'], 56],
    [['abcdefg'], 65],
    [['short', 'a'.repeat(20)], 156],
    [['a'.repeat(30)], 180],
  ])('labels %j take %i pixels', (names, width) => {
    expect(alignmentLabelWidth(names)).toBe(width);
  });
});
