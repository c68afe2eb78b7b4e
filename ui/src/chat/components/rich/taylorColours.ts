// The Taylor residue colours (W. R. Taylor, 1997), upper case; other residues have none.
export const TAYLOR_COLOURS: Record<string, string> = {
  A: '#ccff00', R: '#0000ff', N: '#cc00ff', D: '#ff0000', C: '#ffff00', Q: '#ff00cc', E: '#ff0066',
  G: '#ff9900', H: '#0066ff', I: '#66ff00', L: '#33ff00', K: '#6600ff', M: '#00ff00', F: '#00ff66',
  P: '#ffcc00', S: '#ff3300', T: '#ff6600', W: '#00ccff', Y: '#00ffcc', V: '#99ff00',
};

/** The background of a residue, or null for gaps and letters the scheme leaves white. */
export function taylorColour(residue: string): string | null {
  return TAYLOR_COLOURS[residue.toUpperCase()] ?? null;
}
