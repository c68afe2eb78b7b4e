// A stand-in for the core's opener (`OSTREL_OPENER_PROGRAM` names it in
// place of xdg-open): it opens nothing and writes each address or path the
// core handed it, one a line.
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

export interface RecordingOpener {
  /** The core's environment variables that put the stand-in in the opener's place. */
  env: Record<string, string>;
  /** What the core asked it to open, in order. */
  opened(): string[];
  stop(): Promise<void>;
}

export function recordingOpener(): RecordingOpener {
  const dir = mkdtempSync(path.join(tmpdir(), "ostrel-opener-"));
  const program = path.join(dir, "opener");
  const log = path.join(dir, "opened.log");
  writeFileSync(program, '#!/bin/sh\nprintf \'%s\\n\' "$*" >> "$OPENER_LOG"\n', { mode: 0o700 });
  return {
    env: { OSTREL_OPENER_PROGRAM: program, OPENER_LOG: log },
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
    stop: async () => rmSync(dir, { recursive: true, force: true }),
  };
}
