// Relative images and link targets of a remote document, made absolute
// against the address it came from. Fenced code is left as written.
const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const IMAGE = /(!\[[^\]]*\]\(\s*)(<[^>\n]*>|[^\s)]+)/g;
const ATTRIBUTE = /(\b(?:src|href)\s*=\s*)("([^"]*)"|'([^']*)')/gi;

/** The target made absolute, or unchanged when empty, a fragment, protocol-relative, absolute or unresolvable. */
export function resolveTarget(target: string, base: string): string {
  if (!target || target.startsWith("#") || target.startsWith("//") || SCHEME.test(target)) return target;
  try {
    return new URL(target, base).toString();
  } catch {
    return target;
  }
}

function resolveLine(line: string, base: string): string {
  return line
    .replace(IMAGE, (_whole, head: string, target: string) => {
      if (target.startsWith("<") && target.endsWith(">")) return `${head}<${resolveTarget(target.slice(1, -1), base)}>`;
      return head + resolveTarget(target, base);
    })
    .replace(ATTRIBUTE, (_whole, head: string, _quoted, double: string | undefined, single: string | undefined) =>
      double !== undefined ? `${head}"${resolveTarget(double, base)}"` : `${head}'${resolveTarget(single ?? "", base)}'`,
    );
}

export function resolveRelativeTargets(markdown: string, sourceUrl: string | undefined): string {
  if (!sourceUrl) return markdown;
  let fence: { char: string; length: number } | null = null;
  return markdown
    .split("\n")
    .map((line) => {
      const opening = FENCE_OPEN.exec(line);
      if (fence) {
        const run = opening?.[1];
        if (run && run[0] === fence.char && run.length >= fence.length && line.trim() === run) fence = null;
        return line;
      }
      if (opening) {
        fence = { char: opening[1][0], length: opening[1].length };
        return line;
      }
      return resolveLine(line, sourceUrl);
    })
    .join("\n");
}

const OPENED_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/**
 * The address a click on a document's link opens with the system, or null
 * when the page keeps its default behaviour (empty, a fragment, not absolute
 * without a source address, or another scheme).
 */
export function documentLinkTarget(href: string, sourceUrl: string | undefined): string | null {
  const target = href.trim();
  if (!target || target.startsWith("#")) return null;
  let resolved: URL;
  try {
    if (sourceUrl) resolved = new URL(target, sourceUrl);
    else if (target.startsWith("//")) resolved = new URL(`https:${target}`);
    else resolved = new URL(target);
  } catch {
    return null;
  }
  return OPENED_SCHEMES.has(resolved.protocol) ? resolved.toString() : null;
}
