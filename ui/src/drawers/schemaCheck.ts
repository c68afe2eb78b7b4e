// The checks every drawer's command wrappers share: replies and arguments
// against fixed record shapes, required and optional texts, and what a
// wrapper does outside the desktop shell.
import * as z from 'zod/mini';
import { en } from 'zod/locales';
import { desktopOnlyError, isDesktopShell } from '../frame/shell';

z.config(en());

export type Schema<T> = z.ZodMiniType<T>;

/** "Invalid <label>: <path>: <message>" for the first problem of a failed check. */
export function schemaErrorText(label: string, issues: readonly { path: readonly PropertyKey[]; message: string }[]): string {
  const first = issues[0];
  if (!first) return `Invalid ${label}: unknown schema validation failure`;
  const path = first.path.length === 0 ? '<root>' : first.path.map(String).join('.');
  return `Invalid ${label}: ${path}: ${first.message}`;
}

/** The value as the schema reads it, or an error naming the label and the first problem. */
export function checked<T>(schema: Schema<T>, value: unknown, label: string): T {
  const result = z.safeParse(schema, value);
  if (result.success) return result.data;
  throw new Error(schemaErrorText(label, result.error.issues));
}

/** A required text argument, trimmed; empty is refused. */
export function requiredText(value: string, label: string): string {
  const trimmed = value.trim();
  if (!trimmed) throw new Error(`Invalid ${label}: must not be empty`);
  return trimmed;
}

/** An optional text argument, trimmed; empty is left out. */
export function optionalText(value: string | null | undefined): string | undefined {
  const trimmed = value?.trim();
  return trimmed ? trimmed : undefined;
}

/** A text in a reply that may be a string, null or absent; read as a trimmed text or undefined. */
export const replyText = z.pipe(
  z.optional(z.nullable(z.string())),
  z.transform((value: string | null | undefined) => optionalText(value)),
);

export const count = z.number().check(z.int(), z.nonnegative());

/** Changing wrappers outside the desktop shell refuse with the area's message. */
export function requireDesktop(area: string, inShell: () => boolean = isDesktopShell): void {
  if (!inShell()) throw desktopOnlyError(area);
}

export { z };
