/// <reference types="remark-parse" />
import type { Root } from 'mdast';
import type { Processor } from 'unified';

/**
 * The page never draws markup from a Markdown text, so raw HTML is not read as a construct at all:
 * text shaped like a tag (`<foo>`, `</tool_call>`, `<tool-call>` on a line of its own, `<!-- -->`)
 * stays the characters it is and is drawn as written, with the Markdown around it read as usual.
 * Skipping the HTML nodes instead would drop such text, and a line that opens with a tag would take
 * the rest of its block with it. Autolinks (`<https://…>`) are a construct of their own and stay links.
 */
export function remarkTagsAsText(this: Processor<Root>): undefined {
  const data = this.data();
  (data.micromarkExtensions ??= []).push({ disable: { null: ['htmlFlow', 'htmlText'] } });
}
