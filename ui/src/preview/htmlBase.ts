// A remote HTML document's relative addresses resolve against where it came
// from: a base element goes right after its first head start tag.
const HEAD_START = /<head(?:\s[^>]*)?>/i;

export function escapeAttribute(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function withBaseElement(html: string, sourceUrl: string | undefined): string {
  if (!sourceUrl) return html;
  const base = `<base href="${escapeAttribute(sourceUrl)}">`;
  const head = HEAD_START.exec(html);
  if (!head) return base + html;
  const at = head.index + head[0].length;
  return html.slice(0, at) + base + html.slice(at);
}
