/** Tracks fenced code blocks while a text is walked line by line. */
export interface FenceState {
  char: string;
  length: number;
}

const FENCE_LINE = /^ {0,3}(`{3,}|~{3,})/;

export function fenceOpening(line: string): FenceState | null {
  const match = FENCE_LINE.exec(line);
  return match ? { char: match[1][0], length: match[1].length } : null;
}

/**
 * The fence state after `line`, and whether the line is itself a fence line or lies inside a fence.
 */
export function stepFence(open: FenceState | null, line: string): { open: FenceState | null; fenced: boolean } {
  const fence = fenceOpening(line);
  if (open) {
    const closes = fence !== null && fence.char === open.char && fence.length >= open.length && /^ {0,3}[`~]+\s*$/.test(line);
    return { open: closes ? null : open, fenced: true };
  }
  return fence ? { open: fence, fenced: true } : { open: null, fenced: false };
}

/** For each line, whether it is a fence line or lies inside a fenced block. */
export function fencedLines(lines: string[]): boolean[] {
  let open: FenceState | null = null;
  return lines.map((line) => {
    const step = stepFence(open, line);
    open = step.open;
    return step.fenced;
  });
}
