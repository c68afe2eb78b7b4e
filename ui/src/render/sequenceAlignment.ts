/** FASTA and CLUSTAL text: recognising, parsing and laying out an alignment. */

export type SequenceFormat = 'fasta' | 'clustal';

export interface ParsedSequence {
  name: string;
  residues: string;
}

const FORMAT_TAGS: Record<string, SequenceFormat> = {
  fa: 'fasta',
  faa: 'fasta',
  fasta: 'fasta',
  ffn: 'fasta',
  fna: 'fasta',
  frn: 'fasta',
  aln: 'clustal',
  clustal: 'clustal',
  clustalw: 'clustal',
};

export function sequenceFormatOfTag(tag: string): SequenceFormat | null {
  return FORMAT_TAGS[tag.toLowerCase()] ?? null;
}

const SEQUENCE_LINE = /^[A-Za-z*.\-?]+$/;

export function passesFastaTest(text: string): boolean {
  let headers = 0;
  let sequenceLines = 0;
  let currentHeaderHasLines = true;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith(';')) continue;
    if (line.startsWith('>')) {
      if (headers > 0 && !currentHeaderHasLines) return false;
      headers += 1;
      currentHeaderHasLines = false;
      continue;
    }
    if (headers === 0 || !SEQUENCE_LINE.test(line)) return false;
    sequenceLines += 1;
    currentHeaderHasLines = true;
  }
  return headers > 0 && sequenceLines > 0 && currentHeaderHasLines;
}

export function passesClustalTest(text: string): boolean {
  if (/[^\x20-\x7e\t\r\n]/.test(text)) return false;
  const first = text.split(/\r?\n/).find((line) => line.trim() !== '') ?? '';
  return /^\s*clustal(?![A-Za-z0-9_])/i.test(first);
}

/** A FASTA header's name: the text after ">" or ";" up to white space, the last "|" part of it. */
export function fastaHeaderName(header: string): string {
  const word = header.trim().replace(/^[>;]/, '').trim().split(/\s/, 1)[0] ?? '';
  const parts = word.split('|').filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

function parseFasta(text: string): ParsedSequence[] {
  const sequences: ParsedSequence[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith(';')) continue;
    if (line.startsWith('>')) sequences.push({ name: fastaHeaderName(line), residues: '' });
    else if (sequences.length > 0) sequences[sequences.length - 1].residues += line;
  }
  return sequences;
}

function parseClustal(text: string): ParsedSequence[] {
  const byName = new Map<string, ParsedSequence>();
  const lines = text.split(/\r?\n/);
  const headerAt = lines.findIndex((line) => line.trim() !== '');
  for (const line of lines.slice(headerAt + 1)) {
    // Blank lines and the conservation line (it starts with white space) carry no residues.
    if (line.trim() === '' || /^\s/.test(line)) continue;
    const [name, residues] = line.trim().split(/\s+/);
    if (!name || !residues) continue;
    const entry = byName.get(name) ?? { name, residues: '' };
    entry.residues += residues;
    byName.set(name, entry);
  }
  return [...byName.values()];
}

/** The named rows of an alignment; none where nothing in the text parses as one. */
export function parseSequences(text: string, format: SequenceFormat): ParsedSequence[] {
  return format === 'fasta' ? parseFasta(text) : parseClustal(text);
}

export const ALIGNMENT_ROW_HEIGHT = 21;
export const ALIGNMENT_COLUMN_WIDTH = 16;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** The height of the rows (21 pixels each), kept between two rows and 220 pixels. */
export function alignmentHeight(sequenceCount: number): number {
  return clamp(sequenceCount * ALIGNMENT_ROW_HEIGHT, 42, 220);
}

/** The label column: 7 pixels a character of the longest name and 16 more, kept to 56..180 pixels. */
export function alignmentLabelWidth(names: string[]): number {
  const longest = names.reduce((most, name) => Math.max(most, name.length), 0);
  return clamp(longest * 7 + 16, 56, 180);
}
