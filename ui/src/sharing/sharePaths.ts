// Which local files can be shared, and the title a share takes from its path.
const beforeQuery = (path: string) => path.trim().split(/[?#]/u, 1)[0] ?? '';

/** An HTML file, by its extension, ignoring any query or fragment after it. */
export const isShareableHtmlPath = (path: string) => /\.html?$/iu.test(beforeQuery(path));

/** A skill package (".skill" or ".zip"), by the same rule. */
export const isShareablePackagePath = (path: string) => /\.(skill|zip)$/iu.test(beforeQuery(path));

/** The path's last component without a final ".html"/".htm"; the bare component when nothing would be left. */
export function shareTitleFromPath(path: string): string {
  const trimmed = path.trim().replace(/[\\/]+$/u, '') || 'index.html';
  const last = trimmed.split(/[\\/]/u).pop() ?? '';
  const stem = last.replace(/\.html?$/iu, '');
  return stem || last;
}

export const SHARE_PASSCODE_LENGTH = 6;
const PASSCODE_PATTERN = /^[A-Za-z0-9]{6}$/u;
export const isValidSharePasscode = (text: string) => PASSCODE_PATTERN.test(text);
export const PASSCODE_REASON = `must be exactly ${SHARE_PASSCODE_LENGTH} letters or digits (A-Z, a-z, 0-9) with no spaces`;
