// A leading metadata block ("---" lines around "key: value" lines) is not part
// of the document a reader wants to see; a block of plain prose between two
// rules is, and stays.
const KEY_LINE = /^[A-Za-z_][A-Za-z0-9_.-]*\s*:/;

export function stripFrontMatter(text: string): string {
  const body = text.startsWith("\uFEFF") ? text.slice(1) : text;
  const lines = body.split("\n");
  const line = (index: number) => lines[index].replace(/\r$/, "");
  if (lines.length < 2 || line(0) !== "---") return text;
  let close = -1;
  for (let index = 1; index < lines.length; index += 1) {
    if (line(index) === "---") {
      close = index;
      break;
    }
  }
  if (close < 0) return text;
  const inner = lines.slice(1, close).map((_, offset) => line(offset + 1).trimStart());
  if (!inner.some((entry) => !entry.startsWith("#") && KEY_LINE.test(entry))) return text;
  return lines.slice(close + 1).join("\n");
}
