// The name, type and base64 text a downloaded package is staged with.

export { bytesToBase64 } from '../../../text/base64';

/** A shared package's file name: the original file name, else the share title, else "<code>.skill". */
export function sharedPackageFileName(share: { original_filename?: string | null; share_title?: string | null }, shareCode: string): string {
  return share.original_filename?.trim() || share.share_title?.trim() || `${shareCode}.skill`;
}

const unquoted = (value: string) => value.trim().replace(/^"(.*)"$/su, '$1');

function parameter(header: string, name: string): string | null {
  // Parameters are split on ";" outside quotes.
  for (const part of header.match(/(?:[^;"]+|"[^"]*")+/gu) ?? []) {
    const equals = part.indexOf('=');
    if (equals < 0) continue;
    if (part.slice(0, equals).trim().toLowerCase() === name) return unquoted(part.slice(equals + 1));
  }
  return null;
}

/** The file name a Content-Disposition header gives: `filename*` (RFC 6266) first, else `filename`, else "". */
export function contentDispositionFileName(header: string | null | undefined): string {
  if (!header) return '';
  const extended = parameter(header, 'filename*');
  if (extended) {
    const value = extended.replace(/^[^']*'[^']*'/u, '');
    try {
      return decodeURIComponent(value);
    } catch {
      return value;
    }
  }
  return parameter(header, 'filename') ?? '';
}

/** An Open Platform package's file name: the header's name cleaned, ending in ".skill" or ".zip". */
export function marketplacePackageFileName(header: string | null | undefined, skillName: string, slug: string): string {
  const given = contentDispositionFileName(header).trim();
  const name = given || `${skillName.trim() || slug.trim() || 'marketplace-skill'}.zip`;
  // eslint-disable-next-line no-control-regex
  const cleaned = name.replace(/[/\\]+/gu, '-').replace(/[\u0000-\u001f\u007f]/gu, '');
  return /\.(skill|zip)$/iu.test(cleaned) ? cleaned : `${cleaned}.zip`;
}

/** The staged package's content type: the first non-empty of the given ones. */
export const packageContentType = (fallback: string, ...types: Array<string | null | undefined>) =>
  types.map((type) => type?.trim() ?? '').find(Boolean) ?? fallback;
