// The command line a "files" call amounts to, for reading, never for running.
import { asRecord, textField, type Json } from '../toolEntry';

const PLAIN = /^[A-Za-z0-9_./:@%+=,-]+$/;

/** A value as a shell would need it: as it is when plain, else in double quotes with " \ $ ` escaped. */
export function quoteArgument(value: string): string {
  if (value === '') return '""';
  if (PLAIN.test(value)) return value;
  return `"${value.replace(/(["\\$`])/g, '\\$1')}"`;
}

const asText = (value: unknown): string | null =>
  typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : null;

function contentPlaceholder(args: Json): string | null {
  // The count comes first: stored progress keeps it where the content itself was redacted.
  if (typeof args.content === 'string') return `<${[...args.content].length} chars>`;
  if (typeof args.content_chars === 'number') return `<${args.content_chars} chars>`;
  if (args.content_redacted === true) return '<redacted>';
  return args.content !== undefined && args.content !== null ? '<provided>' : null;
}

/** "files <action> --path-ref ... --content <n chars>", or null without an action. */
export function filesCommandPreview(argsValue: unknown): string | null {
  const args = asRecord(argsValue);
  const action = textField(args, 'action');
  if (!action) return null;
  const parts = ['files', quoteArgument(action)];
  const flag = (name: string, value: unknown) => {
    const text = asText(value);
    if (text !== null) parts.push(name, quoteArgument(text));
  };
  flag('--path-ref', args.path_ref ?? args.path);
  flag('--dest-ref', args.dest_ref ?? args.dest);
  flag('--artifact-ref', args.artifact_ref);
  flag('--source', args.source);
  flag('--json-pointer', args.json_pointer);
  flag('--pattern', args.pattern);
  flag('--lines', args.lines);
  flag('--offset', args.offset);
  if (typeof args.recursive === 'boolean') parts.push('--recursive', String(args.recursive));
  flag('--type', args.type);
  const content = contentPlaceholder(args);
  if (content) parts.push('--content', content);
  return parts.join(' ');
}
